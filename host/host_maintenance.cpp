#include "host/host_maintenance.h"

#include "platform/windows.h"

namespace brindle {
namespace {

constexpr std::chrono::seconds kDisplayRestoreDelay{3};
constexpr DWORD kStopPollMs = 100;  // the longest the loop sleeps without looking at the flags

class HostMaintenanceActions final : public MaintenanceActions {
 public:
  explicit HostMaintenanceActions(const HostMaintenanceContext& context) : context_(context) {}

  bool SessionsEmpty() override { return true; }  // no session list in this build yet
  bool PollSessions() override { return true; }
  bool RestoreDisplayModes() override { return true; }  // no display mode is changed yet
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }

  void SetKeepAwake(bool awake) override {
    SetThreadExecutionState(awake ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
  }

  bool DirectFailed() override { return context_.directFailed.load(); }

  void RetryDirect() override {
    std::lock_guard applyLock(context_.directApplyMutex);
    DirectNetworkSettings settings;
    {
      std::lock_guard lock(context_.hostMutex);
      settings = context_.directListener.directSettings;
    }
    const DirectListenerContext& direct = context_.directListener;
    if (!settings.enabled || (direct.directServer && direct.directPort == settings.port)) {
      context_.directFailed = false;
      return;
    }
    ApplyDirectNetwork(direct, settings, false, nullptr);
  }

  void PruneAuthAttempts() override {
    brindle::PruneAuthAttempts(context_.hostMutex, context_.authAttempts, AuthClock::now());
  }

  bool TailnetHostKnown() override {
    std::lock_guard lock(context_.hostMutex);
    return !context_.tailnetStatus.host.empty();
  }

  void RefreshTailnet() override { RefreshTailnetStatus(context_.tailnetRefresh); }

 private:
  const HostMaintenanceContext& context_;
};

bool StopRequested(const HostMaintenanceContext& context, const std::stop_token& stopToken) {
  return context.stopFlag.load() || stopToken.stop_requested();
}

}  // namespace

void RunMaintenanceTick(MaintenanceActions& actions, std::uint64_t n, MaintenanceTickState& state) {
  bool idle = true;
  if (n % 5 != 0) {
    idle = actions.SessionsEmpty();
  } else {
    idle = actions.PollSessions();
    if (state.displayModesDirty && idle) {
      const auto now = actions.Now();
      if (!state.idleSince) state.idleSince = now;
      if (now - *state.idleSince >= kDisplayRestoreDelay) {
        state.displayModesDirty = !actions.RestoreDisplayModes();
        state.idleSince = now;
      }
    }
  }
  if (state.keepAwake != !idle) {
    state.keepAwake = !idle;
    actions.SetKeepAwake(state.keepAwake);
  }
  if (n % 10 == 0 && actions.DirectFailed()) actions.RetryDirect();
  if (n % 100 == 0) actions.PruneAuthAttempts();
  const std::uint64_t refreshEvery = actions.TailnetHostKnown() ? 100 : 40;
  if (n % refreshEvery == 0) actions.RefreshTailnet();
}

void HostMaintenanceLoop(const HostMaintenanceContext& context, std::stop_token stopToken) {
  if (!StopRequested(context, stopToken)) RefreshTailnetStatus(context.tailnetRefresh);
  HostMaintenanceActions actions(context);
  MaintenanceTickState state;
  {
    std::lock_guard lock(context.hostMutex);
    state.displayModesDirty = context.displayModesDirty;
    state.idleSince = context.idleSince;
  }
  std::uint64_t n = 0;
  while (!StopRequested(context, stopToken)) {
    const DWORD tickMs = static_cast<DWORD>(kMaintenanceTick.count());
    for (DWORD slept = 0; slept < tickMs && !StopRequested(context, stopToken); slept += kStopPollMs) {
      Sleep(kStopPollMs);
    }
    if (StopRequested(context, stopToken)) break;
    RunMaintenanceTick(actions, ++n, state);
    std::lock_guard lock(context.hostMutex);
    context.displayModesDirty = state.displayModesDirty;
    context.idleSince = state.idleSince;
  }
  if (state.keepAwake) SetThreadExecutionState(ES_CONTINUOUS);
  context.loopbackServer.Stop();
}

}  // namespace brindle
