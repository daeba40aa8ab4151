#include "host/tailnet_refresh.h"

#include "network/tailscale_serve.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// A reconnecting Tailscale usually settles within two seconds; until then the host keeps the
// status it had rather than flashing an error.
constexpr int kReconnectPolls = 10;
constexpr DWORD kReconnectPollMs = 200;
constexpr DWORD kStopPollMs = 100;

// False when the stop flag was set during the wait.
bool SleepUnlessStopped(const std::atomic<bool>& stopFlag, DWORD totalMs) {
  for (DWORD waited = 0; waited < totalMs; waited += kStopPollMs) {
    if (stopFlag.load()) return false;
    Sleep(kStopPollMs);
  }
  return !stopFlag.load();
}

}  // namespace

TailscaleStatus QueryTailnetAndServe() {
  TailscaleStatus status = QueryTailscaleStatus();
  if (!IsTailscaleReady(status)) return status;
  std::string message;
  int state = kTailscaleReady;
  if (!EnsureTailscaleServe(status, &message, &state)) {
    status.state = state == kTailscaleReady ? kTailscaleNeedsUser : state;
    status.message = message;
  }
  return status;
}

void RefreshTailnetStatus(const TailnetRefreshContext& context) {
  bool hostKnown = false;
  {
    std::lock_guard lock(context.hostMutex);
    hostKnown = !context.tailnetStatus.host.empty();
  }
  if (!context.queryTailnetAndServe) return;
  TailscaleStatus result = context.queryTailnetAndServe();
  if (!IsTailscaleReady(result) && result.state == kTailscaleReconnecting && hostKnown) {
    for (int i = 0; i < kReconnectPolls; ++i) {
      if (!SleepUnlessStopped(context.stopFlag, kReconnectPollMs)) return;
    }
    result = context.queryTailnetAndServe();
  }
  TailnetStatus copy = static_cast<const TailnetStatus&>(result);
  if (!IsTailscaleReady(result)) {
    copy.host.clear();
    copy.networkError = result.message;
  }
  std::lock_guard lock(context.hostMutex);
  context.tailnetStatus = std::move(copy);
}

}  // namespace brindle
