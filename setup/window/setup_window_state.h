// What the setup window shows and remembers (one window per process), and the rules that move it
// from one screen to the next, apart from any window so that tables test them.
#pragma once

#include <cstdint>
#include <string>

namespace brindle {

enum class SetupState : std::int32_t { Ready = 0, Busy = 1, Done = 2, Failed = 3 };

struct SetupWindowState {
  SetupState state = SetupState::Ready;
  std::u16string errorText;  // Shown in the failed state.
  bool remoteUnlockChoice = true;
  bool desktopShortcutChoice = false;
  bool appWasRunning = false;  // An instance of the program ran when the install started.
  bool appRestarted = false;   // The program was already started again after this install.
};

// The process's window state; UI thread only.
SetupWindowState& SetupWindow();
// Back to the first screen's values, for tests.
void ResetSetupWindowState();

// The window offers the uninstall (started with "--uninstall") rather than the install.
bool IsUninstallMode();

// The UI string of the main button: 63 or 69 while ready or busy, 66 or 72 when done, 72 after a
// failure.
int MainButtonStringId(bool uninstallMode, SetupState state);

// The close button, Escape and WM_CLOSE end the window in every state but busy: closing then
// would end the process under the install that is running in it.
bool MayCloseSetupWindow(SetupState state);

// The worker's report (WM_APP+1) applied to the state. `text` is its error (null for none);
// `programInstalled` whether "Brindle.exe" exists in the install folder. True when the program
// that ran before the install must now be started again with "--tray".
bool ApplySetupResult(SetupWindowState& window, bool uninstallMode, bool ok, const std::u16string* text,
                      bool programInstalled);

}  // namespace brindle
