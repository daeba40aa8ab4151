/*
 * Stops running copies in rising order of force: it posts close messages to two windows, asks the
 * service to stop and then terminates the processes that remain. Each step is best-effort and
 * reports nothing, so callers must still expect a file to be busy. The pauses go through
 * InstallSleep, while the wait for a terminated process is a real one.
 */
#include "setup/install/running_instances.h"

#include <string_view>

#include "foundation/path_normalization.h"
#include "foundation/scoped_handle.h"
#include "foundation/system/scoped_service_handle.h"
#include "foundation/system/service_queries.h"
#include "platform/kernel32/tlhelp32.h"
#include "platform/windows.h"
#include "setup/install/install_sleep.h"
#include "setup/setup_options.h"

namespace brindle {

namespace {

constexpr int kServiceStopPolls = 30;
constexpr DWORD kServiceStopPollMs = 200;
constexpr DWORD kProcessEndWaitMs = 3000;
// Lets the ended processes' files close before the copy starts.
constexpr DWORD kSettleMs = 250;

void CloseFirstWindow(LPCWSTR windowClass) {
  // Posting does not wait for the window to close; a process still running later is caught by
  // EndProgramProcesses.
  if (HWND window = FindWindowW(windowClass, nullptr)) PostMessageW(window, WM_CLOSE, 0, 0);
}

void StopUnlockService() {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return;
  ScopedServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) return;
  SERVICE_STATUS status{};
  // The result is ignored because the polls below decide: a service that was already stopped ends
  // them at the first query.
  ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  // The pause comes before each query, so a service that does not stop holds setup for about 30 *
  // 200 = 6000 ms.
  for (int poll = 0; poll < kServiceStopPolls; ++poll) {
    InstallSleep(kServiceStopPollMs);
    SERVICE_STATUS_PROCESS current{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&current),
                              sizeof current, &needed)) {
      return;
    }
    if (current.dwCurrentState == SERVICE_STOPPED) return;
  }
}

bool IsProgramName(std::u16string_view name) {
  return EqualsIgnoringCase(name, u"Brindle.exe") || EqualsIgnoringCase(name, u"Brindle.Panel.exe");
}

void EndProgramProcesses() {
  const DWORD self = GetCurrentProcessId();
  const DWORD parent = CurrentSetupOptions().parentPid;
  // CreateToolhelp32Snapshot reports failure as INVALID_HANDLE_VALUE, not null, so the value is
  // converted before the test below.
  ScopedHandle snapshot(ValidHandleOrNull(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)));
  if (!snapshot) return;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    const DWORD pid = entry.th32ProcessID;
    if (pid == self || (parent != 0 && pid == parent) || !IsProgramName(entry.szExeFile)) continue;
    ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!process) continue;
    // TerminateProcess returns before the process is gone, and its files stay in use until then.
    // The wait is what needs the SYNCHRONIZE right.
    if (TerminateProcess(process.get(), 1)) WaitForSingleObject(process.get(), kProcessEndWaitMs);
  }
}

}  // namespace

bool IsUnlockServiceInstalled() { return IsServiceInstalled(); }

void StopRunningInstances() {
  CloseFirstWindow(u"Brindle.NativePanel");
  CloseFirstWindow(u"BrindleHost");
  StopUnlockService();
  EndProgramProcesses();
  InstallSleep(kSettleMs);
}

}  // namespace brindle
