/*
 * Holds the one state record of the window and the rules for its changes. StartSetupOperation
 * takes it from ready to busy, and ApplySetupResult on to done, failed or back to ready. Nothing
 * here touches the window, so the caller has to lay it out after a change.
 */
#include "setup/window/setup_window_state.h"

#include "setup/setup_options.h"

namespace brindle {

SetupWindowState& SetupWindow() {
  static SetupWindowState state;
  return state;
}

void ResetSetupWindowState() { SetupWindow() = SetupWindowState{}; }

bool IsUninstallMode() { return CurrentSetupOptions().uninstall; }

int MainButtonStringId(bool uninstallMode, SetupState state) {
  switch (state) {
    case SetupState::Ready:
    // Busy keeps the ready label, while the layout disables the button.
    case SetupState::Busy:
      return uninstallMode ? 69 : 63;
    case SetupState::Done:
      return uninstallMode ? 72 : 66;
    case SetupState::Failed:
      return 72;
  }
  return 63;
}

bool MayCloseSetupWindow(SetupState state) { return state != SetupState::Busy; }

bool ApplySetupResult(SetupWindowState& window, bool uninstallMode, bool ok, const std::u16string* text,
                      bool programInstalled) {
  if (ok) {
    window.state = SetupState::Done;
    // A restart is due only after an install that found the program running and left its file in
    // place, and only once: the flag set below makes a repeated success return false.
    if (uninstallMode || !window.appWasRunning || window.appRestarted || !programInstalled) return false;
    window.appRestarted = true;
    return true;
  }
  if (text != nullptr && *text == u"CANCELLED") {
    // The approval prompt was refused: back to the first screen, the choices kept.
    window.state = SetupState::Ready;
    return false;
  }
  window.state = SetupState::Failed;
  // A missing or empty text still gives the failed screen something to show.
  window.errorText = text != nullptr && !text->empty() ? *text : u"Operation failed.";
  return false;
}

}  // namespace brindle
