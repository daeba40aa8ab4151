// The WM_APP messages of the panel window: each worker's result, and the requests of a second
// panel start and of UI Automation.
#include <memory>

#include "foundation/path.h"
#include "foundation/text.h"
#include "foundation/ui_strings.h"
#include "panel/controller/panel_commands.h"
#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_view.h"
#include "panel/host_client/panel_host_client.h"
#include "panel/host_client/panel_workers.h"
#include "panel/panel_state.h"
#include "panel/panel_timers.h"
#include "panel/popups/vdd_dialog.h"
#include "panel/rows/device_rows.h"
#include "panel/update/panel_update_flow.h"
#include "panel/window/panel_messages.h"
#include "platform/windows.h"
#include "setup/vdd/vdd_install.h"

namespace brindle {
namespace {

// Turns the messages that reach the panel window from WM_APP upward into changes of the shared
// panel state. PanelOnAppMessage picks a handler by message number, takes ownership of the heap
// record in lParam where there is one, and runs the handlers of this code only while the panel
// window exists. Handlers of a finished worker clear its running flag first, so that a refresh or
// a waiting request can follow at once. Update messages go on to the update flow with lParam
// untouched.
template <typename Record>
std::unique_ptr<Record> TakeRecord(LPARAM lParam) {
  // The pointer travelled through lParam as a plain number, so Record must be the very type the
  // sender allocated with new. An lParam of 0 gives an empty pointer.
  return std::unique_ptr<Record>(reinterpret_cast<Record*>(lParam));
}

// The handle in the state goes null on WM_DESTROY; IsWindow covers one that is set but no longer
// names a window.
bool WindowAlive() { return Panel().window != nullptr && IsWindow(Panel().window); }

void OnStatusResult(WPARAM wParam, std::unique_ptr<PanelStatus> status) {
  PanelState& panel = Panel();
  panel.statusWorkerRunning = false;
  // Only a result with wParam 1 ends the pending login; other refreshes leave it standing.
  if (wParam == 1) panel.loginPending = false;
  if (status) ApplyStatusSnapshot(std::move(*status));
  // A launch-at-login change still pending after this result gets another refresh at once, not at
  // the next 2 s status tick.
  if (panel.pendingLaunchAtLogin) RequestStatusRefresh();
}

void OnServiceResult(WPARAM install, LPARAM result) {
  PanelState& panel = Panel();
  panel.serviceWorkerRunning = false;
  if (result == 0) {
    const std::u16string tray = JoinPath(ExeDirectory(), u"Brindle.exe");
    if (PathExists(tray)) ShellExecuteW(panel.window, u"open", tray.c_str(), u"--tray", nullptr, SW_SHOWNORMAL);
  }
  // Asked for directly, so the switch shows the real service state right away, also after a
  // failure or a cancel.
  panel.status.remoteUnlock = QueryServiceInstalled();
  RefreshPanelView(false);
  // ERROR_CANCELLED means the user called it off, so it gets no error box.
  if (result != 0 && result != static_cast<LPARAM>(ERROR_CANCELLED)) {
    MessageBoxW(panel.window, PanelString(install != 0 ? 91 : 92).c_str(), PanelString(0).c_str(), MB_ICONERROR);
  }
  RequestStatusRefresh();
}

void OnPortChangeResult(std::unique_ptr<std::u16string> error) {
  PanelState& panel = Panel();
  panel.portChangeRunning = false;
  if (error && !error->empty()) MessageBoxW(panel.window, error->c_str(), PanelString(0).c_str(), MB_ICONWARNING);
  RequestStatusRefresh();
}

void OnDirectToggleResult(std::unique_ptr<std::u16string> error) {
  PanelState& panel = Panel();
  panel.directToggleRunning = false;
  // A toggle still pending takes over: it is requested now, and the error of this result is
  // dropped unshown.
  if (panel.pendingDirectEnabled) {
    RequestDirectToggle();
    return;
  }
  if (error && !error->empty()) {
    // Stays visible until the refresh below brings a snapshot, which replaces the whole status,
    // this text included.
    panel.status.direct.error = *error;
    RefreshPanelView(false);
  }
  RequestStatusRefresh();
}

void OnDriverPhase(WPARAM phase) {
  SetVddDialogStatus(PanelString(phase == 0 ? 55 : phase == 1 ? 56 : 57));
}

void OnDriverResult(std::unique_ptr<VddInstallResult> result) {
  PanelState& panel = Panel();
  panel.driverInstallRunning = false;
  if (result && result->installed) {
    if (const HWND dialog = VddDialogWindow()) DestroyWindow(dialog);
    RequestStatusRefresh();
    return;
  }
  // Comes before the cancel test, so a cancelled installation restores the dialog too, just
  // without a message.
  RestoreVddDialog();
  if (result && result->cancelled) return;
  const std::u16string text =
      ReplaceAll(PanelString(96), u"{error}", result ? Utf8ToWide(result->message) : std::u16string());
  // Owned by the driver dialog while that is open, so the box stays above it and blocks it.
  const HWND owner = VddDialogWindow() != nullptr ? VddDialogWindow() : panel.window;
  MessageBoxW(owner, text.c_str(), PanelString(95).c_str(), MB_ICONWARNING);
}

void OnAutomationInvoke(WPARAM id, std::unique_ptr<std::u16string> dns) {
  // Without a key, id names the control to run. With one, id is ignored and the row is looked up
  // by its key, since the list may have been reordered after the message was posted. A key found
  // at index 2 runs FirstPeerRow + 2; an unknown key does nothing.
  if (!dns) {
    OnPanelCommand(static_cast<int>(id));
    return;
  }
  const auto& peers = Panel().peers;
  for (std::size_t i = 0; i < peers.size(); ++i) {
    if (PeerRowKey(peers[i]) == *dns) {
      OnPanelCommand(FirstPeerRow + static_cast<int>(i));
      return;
    }
  }
}

void OnWakeResult(std::unique_ptr<WakeResultRecord> record) {
  if (!record) return;
  PanelState& panel = Panel();
  panel.wakingPeers.erase(record->key);
  const std::uint64_t life = record->ok ? 4000 : 5000;
  // A success lives 4 s and a failure 5 s, in GetTickCount64 milliseconds. A later result for the
  // same key replaces the text and the deadline.
  panel.wakeResults[record->key] = WakeResult{record->message, !record->ok, GetTickCount64() + life};
  // Must follow the insertion, because the timer is computed from the deadlines in the map.
  ArmWakeResultTimer(panel.window);
  InvalidatePanelRows();
}

}  // namespace

LRESULT PanelOnAppMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Every record is taken first, so one that arrives after the window is gone is freed unused.
  switch (message) {
    case kStatusResultMessage: {
      auto status = TakeRecord<PanelStatus>(lParam);
      if (WindowAlive()) OnStatusResult(wParam, std::move(status));
      return 0;
    }
    case kPeersRoundMessage: {
      auto record = TakeRecord<PeersRoundRecord>(lParam);
      if (!WindowAlive()) return 0;
      // wParam 1 marks the last record of a round; partial ones leave the worker marked as
      // running.
      if (wParam == 1) Panel().peersWorkerRunning = false;
      // A null record is passed on as an empty one, which has no peers and so counts as a failed
      // load when it is final.
      ApplyPeersResult(record ? *record : PeersRoundRecord{}, wParam == 1);
      return 0;
    }
    case kServiceResultMessage:
      if (WindowAlive()) OnServiceResult(wParam, lParam);
      return 0;
    case kDirectSettingsResultMessage: {
      auto error = TakeRecord<std::u16string>(lParam);
      if (WindowAlive()) OnPortChangeResult(std::move(error));
      return 0;
    }
    case kUpdateCheckMessage:
    case kUpdatePhaseMessage:
    case kUpdateApplyMessage:
      return OnPanelUpdateMessage(message, wParam, lParam);
    case kDirectToggleResultMessage: {
      auto error = TakeRecord<std::u16string>(lParam);
      if (WindowAlive()) OnDirectToggleResult(std::move(error));
      return 0;
    }
    case kDriverPhaseMessage:
      if (WindowAlive()) OnDriverPhase(wParam);
      return 0;
    case kDriverResultMessage: {
      auto result = TakeRecord<VddInstallResult>(lParam);
      if (WindowAlive()) OnDriverResult(std::move(result));
      return 0;
    }
    case kExplicitCheckMessage:
      if (WindowAlive()) StartPanelUpdateCheck(true);
      return 0;
    case kSilentCheckMessage:
      if (WindowAlive()) StartPanelUpdateCheck(false);
      return 0;
    case kAutomationInvokeMessage: {
      auto dns = TakeRecord<std::u16string>(lParam);
      if (WindowAlive()) OnAutomationInvoke(wParam, std::move(dns));
      return 0;
    }
    case kWakeResultMessage: {
      auto record = TakeRecord<WakeResultRecord>(lParam);
      if (WindowAlive()) OnWakeResult(std::move(record));
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace brindle
