/*
 * Runs the host's periodic work on one thread. HostMaintenanceLoop sleeps in short steps, counts
 * ticks from 1 and passes each number to RunMaintenanceTick, which decides by remainder what is
 * due and calls it through MaintenanceActions. HostMaintenanceActions does the work on state
 * shared with the request handlers, taking the host lock for short reads and edits and letting go
 * of it before sessions are ended or messaged. When a stop is requested the loop gives up its
 * keep-awake request and stops the loopback server.
 */
#include "host/host_maintenance.h"

#include "foundation/system/device_identity.h"
#include "foundation/system/login_and_update_settings.h"
#include "host/display_mode_restore.h"
#include "platform/combase/combaseapi.h"
#include "platform/windows.h"
#include "session/clipboard/clipboard_poll.h"

namespace brindle {
namespace {

constexpr std::chrono::seconds kDisplayRestoreDelay{3};
constexpr DWORD kStopPollMs = 100;  // the longest the loop sleeps without looking at the flags

class HostMaintenanceActions final : public MaintenanceActions {
 public:
  explicit HostMaintenanceActions(const HostMaintenanceContext& context) : context_(context) {}

  bool SessionsEmpty() override {
    std::lock_guard lock(context_.hostMutex);
    return context_.sessions.empty();
  }

  bool PollSessions() override {
    std::vector<std::shared_ptr<RemoteSession>> reaped;
    bool empty = true;
    {
      std::lock_guard lock(context_.hostMutex);
      const std::uint64_t now = GetTickCount64();
      // Errors are collected before the reaping below, or the last error of a session that has
      // just died would be lost with it.
      for (const auto& entry : context_.sessions) {
        NoteSessionError(entry.session->Summary(), now, context_.lastSessionError, context_.lastSessionErrorAt);
      }
      for (auto it = context_.sessions.begin(); it != context_.sessions.end();) {
        if (it->session->IsDead()) {
          reaped.push_back(std::move(it->session));
          it = context_.sessions.erase(it);
        } else {
          ++it;
        }
      }
      empty = context_.sessions.empty();
    }
    reaped.clear();  // the dead sessions end outside the host lock
    return empty;
  }

  bool RestoreDisplayModes() override { return RestoreAllDisplayModes(context_.captureTargets); }

  void WithIdleState(const IdleState& body) override {
    std::lock_guard lock(context_.hostMutex);
    body(context_.displayModesDirty, context_.idleSince);
  }

  bool HevcProbeSucceeded() override { return context_.hevcProbe.Works(); }

  void ProbeHevc() override {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    context_.hevcProbe.EncodingWorks();
    // Each successful CoInitializeEx, S_FALSE included, needs a matching CoUninitialize. A failed
    // one, as when the thread already has another apartment type, must not be balanced.
    if (SUCCEEDED(com)) CoUninitialize();
  }
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }

  void SetKeepAwake(bool awake) override {
    // ES_CONTINUOUS makes the request last until the same thread's next such call, and on its own
    // it clears the earlier request. The state belongs to the calling thread, so setting and
    // clearing must both happen on the maintenance thread.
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
    // Nothing is left to retry when the listener was switched off or already runs on the wanted
    // port. Clearing the flag stops the tick from calling again.
    if (!settings.enabled || (direct.directServer && direct.directPort == settings.port)) {
      context_.directFailed = false;
      return;
    }
    ApplyDirectNetwork(direct, settings, false, nullptr);
  }

  void PruneAuthAttempts() override {
    // The brindle:: prefix is needed because the member of the same name hides the free function
    // inside the class.
    brindle::PruneAuthAttempts(context_.hostMutex, context_.authAttempts, AuthClock::now());
  }

  bool TailnetHostKnown() override {
    std::lock_guard lock(context_.hostMutex);
    return !context_.tailnetStatus.host.empty();
  }

  void RefreshTailnet() override { RefreshTailnetStatus(context_.tailnetRefresh); }

  void StartUpdateCheck() override {
    if (context_.updateManager) brindle::StartUpdateCheck(context_.updateManager, CurrentUiLanguage(), ReadSkippedUpdateVersion());
  }

  void MaybeCheckForUpdate() override {
    if (context_.updateManager) {
      brindle::MaybeCheckForUpdate(context_.updateManager, CurrentUiLanguage(), ReadSkippedUpdateVersion());
    }
  }

  void ResetClipboardBaseline() override { brindle::ResetClipboardBaseline(context_.transfer); }

  void PollClipboard() override {
    const std::optional<std::string> notice = PollClipboardChange(context_.transfer);
    if (!notice) return;
    std::vector<std::shared_ptr<RemoteSession>> targets;
    {
      std::lock_guard lock(context_.hostMutex);
      // Copying the shared pointers keeps the sessions alive for the sends below, even if they
      // leave the list meanwhile.
      for (const SessionEntry& entry : context_.sessions) targets.push_back(entry.session);
    }
    for (const auto& session : targets) session->SendControlMessage(*notice);  // outside the host lock
  }

 private:
  const HostMaintenanceContext& context_;
};

bool StopRequested(const HostMaintenanceContext& context, const std::stop_token& stopToken) {
  return context.stopFlag.load() || stopToken.stop_requested();
}

}  // namespace

void RunMaintenanceTick(MaintenanceActions& actions, std::uint64_t n, MaintenanceTickState& state) {
  bool idle = true;
  // Four ticks in five only look at the list, so a dead session counts as present until the next
  // poll, up to a second later.
  if (n % 5 != 0) {
    idle = actions.SessionsEmpty();
  } else {
    idle = actions.PollSessions();
    const auto now = actions.Now();
    bool restoreDue = false;
    actions.WithIdleState([&](bool& dirty, std::optional<std::chrono::steady_clock::time_point>& idleSince) {
      if (!dirty || !idle) return;
      // The wait starts at the first poll that finds no sessions. With polls about 1 s apart, the
      // restore falls due roughly three polls later.
      if (!idleSince) idleSince = now;
      restoreDue = now - *idleSince >= kDisplayRestoreDelay;
    });
    if (restoreDue) {
      const bool restored = actions.RestoreDisplayModes();  // outside the host lock
      actions.WithIdleState([&](bool& dirty, std::optional<std::chrono::steady_clock::time_point>& idleSince) {
        // A failed restore stays dirty, and the marker moved to `now` delays the next try by
        // another 3 s.
        dirty = !restored;
        // A session that started meanwhile cleared the marker; its end starts a new wait.
        if (idleSince) idleSince = now;
      });
    }
  }
  // Acts only when sessions appear or the last one goes, not on every tick.
  if (state.keepAwake != !idle) {
    state.keepAwake = !idle;
    if (state.keepAwake) {  // sessions have just appeared
      actions.ResetClipboardBaseline();
      actions.MaybeCheckForUpdate();
    }
    actions.SetKeepAwake(state.keepAwake);
  }
  if (n % 10 == 0 && actions.DirectFailed()) actions.RetryDirect();
  if (n % 2 == 0 && !idle) actions.PollClipboard();
  if (n == kHevcProbeTick && !actions.HevcProbeSucceeded()) actions.ProbeHevc();
  if (n == kFirstUpdateCheckTick || n % kUpdateCheckEveryTicks == 0) actions.StartUpdateCheck();
  if (n % 100 == 0) actions.PruneAuthAttempts();
  // About every 20 s once the host name is known, and every 8 s until then.
  const std::uint64_t refreshEvery = actions.TailnetHostKnown() ? 100 : 40;
  if (n % refreshEvery == 0) actions.RefreshTailnet();
}

void HostMaintenanceLoop(const HostMaintenanceContext& context, std::stop_token stopToken) {
  if (!StopRequested(context, stopToken)) RefreshTailnetStatus(context.tailnetRefresh);
  HostMaintenanceActions actions(context);
  MaintenanceTickState state;
  std::uint64_t n = 0;
  while (!StopRequested(context, stopToken)) {
    const DWORD tickMs = static_cast<DWORD>(kMaintenanceTick.count());
    // A 200 ms tick is two sleeps of 100 ms with the stop flags checked before each, so a stop is
    // noticed without waiting out the tick.
    for (DWORD slept = 0; slept < tickMs && !StopRequested(context, stopToken); slept += kStopPollMs) {
      Sleep(kStopPollMs);
    }
    // Keeps a stop that arrived during the sleep from starting one more round of work.
    if (StopRequested(context, stopToken)) break;
    RunMaintenanceTick(actions, ++n, state);
  }
  // The loop can end while sessions are still open, when no further tick would clear the request.
  if (state.keepAwake) SetThreadExecutionState(ES_CONTINUOUS);
  context.loopbackServer.Stop();
}

}  // namespace brindle
