#include <atomic>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/monitor_power_backend.h"
#include "platform/user32/winuser_power.h"

namespace brindle::platform {
namespace {
std::atomic<std::uint64_t> recordedRequests{0};
}  // namespace

std::uint64_t RecordedMonitorPowerRequests() { return recordedRequests.load(); }
void RecordMonitorPowerRequest() { ++recordedRequests; }

}  // namespace brindle::platform

using namespace brindle::platform;

BOOL SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd != HWND_BROADCAST || Msg != WM_SYSCOMMAND || (wParam & 0xFFF0) != SC_MONITORPOWER) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const MonitorPower level = lParam == -1 ? MonitorPower::kOn : lParam == 1 ? MonitorPower::kLow : MonitorPower::kOff;
  if (!ForceMonitorPower(level)) RecordMonitorPowerRequest();
  return TRUE;  // a broadcast notification succeeds once posted
}
