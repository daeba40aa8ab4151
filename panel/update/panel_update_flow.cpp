// The update state as the panel shows it: starting the workers and merging what they post.
#include <memory>
#include <thread>

#include "foundation/text.h"
#include "panel/controls/panel_view.h"
#include "panel/panel_state.h"
#include "panel/update/panel_update_flow.h"
#include "panel/window/panel_messages.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// In these states an installation is under way, and a check result must not overwrite what the
// panel shows.
bool UpdateBusy(const std::string& state) {
  return state == "downloading" || state == "verifying" || state == "installing";
}

// Only an update found with its download data can be installed without the host.
bool HasDownloadData(const UpdateInfo& info) { return !info.urls.empty() && !info.sha256.empty(); }

void OnCheckResult(bool explicitCheck, const UpdateCheckResult& result) {
  PanelState& panel = Panel();
  PanelUpdateStatus& update = panel.status.update;
  if (result.ok && result.available) {
    // A reply read from the host carries only version and notes, so it ends in the reset. That
    // also drops an older remembered update, which an installation without the host would
    // otherwise use.
    if (HasDownloadData(result.info)) {
      panel.updateCheckResult = result.info;
    } else {
      panel.updateCheckResult.reset();
    }
    panel.updateCheckCurrentVersion = result.currentVersion;
    // The flag covers an installation this panel started, the state one that the host reports.
    if (!panel.updateInstallRunning && !UpdateBusy(update.state)) {
      update.state = "available";
      update.current = result.currentVersion;
      update.available = result.info.version;
      RefreshPanelView(false);
    }
    return;
  }
  if (result.ok) {
    panel.updateCheckResult.reset();
    // An earlier "error" is also turned back to "idle" here; when the state is idle already the
    // view needs no refresh.
    if (!panel.updateInstallRunning && !UpdateBusy(update.state) && update.state != "idle") {
      update.state = "idle";
      update.available.clear();
      RefreshPanelView(false);
    }
    if (explicitCheck) {
      std::u16string text = PanelString(45);
      text = ReplaceAll(text, u"{version}", Utf8ToWide(result.currentVersion));
      MessageBoxW(panel.window, text.c_str(), PanelString(44).c_str(), MB_ICONINFORMATION);
    }
    return;
  }
  // A failed check changes neither the shown state nor the remembered update, and only a check the
  // user asked for reports it.
  if (explicitCheck) {
    const std::u16string text = ReplaceAll(PanelString(94), u"{error}", Utf8ToWide(result.error));
    MessageBoxW(panel.window, text.c_str(), PanelString(93).c_str(), MB_ICONWARNING);
  }
}

void OnPhase(WPARAM phase, LPARAM permille) {
  PanelUpdateStatus& update = Panel().status.update;
  if (phase == 0) {
    update.state = "downloading";
    // A value outside 0 to 1000 keeps the last progress; 425 becomes 0.425. The phase message for
    // a starting download carries 0 and so resets the bar.
    if (permille >= 0 && permille <= 1000) update.progress = static_cast<double>(permille) / 1000.0;
  } else {
    update.state = phase == 1 ? "verifying" : "installing";
    update.progress = 1;
  }
  RefreshPanelView(false);
}

void OnApplyResult(const UpdateApplyResult* outcome) {
  PanelState& panel = Panel();
  // A missing record counts as a failure, like one that is not ok.
  if (outcome != nullptr && outcome->ok) {
    // The installer starts the panel again (relaunchPanel with this process's id).
    DestroyWindow(panel.window);
    return;
  }
  panel.status.update.state = "error";
  RefreshPanelView(false);
}

bool WindowAlive() { return Panel().window != nullptr && IsWindow(Panel().window); }

}  // namespace

void StartPanelUpdateCheck(bool explicitCheck) {
  PanelState& panel = Panel();
  if (panel.updateCheckRunning || panel.updateInstallRunning) return;
  // Set before the thread starts, so a second call cannot start another check. Only the result
  // message clears it, in OnPanelUpdateMessage. The flags have no lock, so both functions belong
  // on the same thread.
  panel.updateCheckRunning = true;
  // The thread gets its own copies of the strings and does not touch the panel state. It is
  // detached, and its answer comes back as a window message.
  std::thread(PanelUpdateCheckWorker, panel.window, panel.status.language, explicitCheck,
              panel.status.skippedUpdateVersion)
      .detach();
}

void StartPanelUpdateInstall() {
  PanelState& panel = Panel();
  if (panel.updateInstallRunning) return;
  panel.updateInstallRunning = true;
  panel.status.update.state = "downloading";
  panel.status.update.progress = 0;
  RefreshPanelView(false);
  // Copies the remembered update, so a later check result cannot change what this installation
  // works with.
  PanelInstallRequest request{panel.updateCheckResult, panel.status.language,
                              static_cast<std::uint32_t>(GetCurrentProcessId())};
  std::thread(PanelUpdateInstallWorker, panel.window, std::move(request)).detach();
}

LRESULT OnPanelUpdateMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kUpdateCheckMessage) {
    // The record is owned from here on and the running flag is cleared before the window is
    // tested, so neither depends on the window still being there.
    std::unique_ptr<UpdateCheckResult> result(reinterpret_cast<UpdateCheckResult*>(lParam));
    Panel().updateCheckRunning = false;
    if (WindowAlive() && result) OnCheckResult(wParam == 1, *result);
  } else if (message == kUpdatePhaseMessage) {
    if (WindowAlive()) OnPhase(wParam, lParam);
  } else if (message == kUpdateApplyMessage) {
    std::unique_ptr<UpdateApplyResult> outcome(reinterpret_cast<UpdateApplyResult*>(lParam));
    Panel().updateInstallRunning = false;
    if (WindowAlive()) OnApplyResult(outcome.get());
  }
  return 0;
}

}  // namespace brindle
