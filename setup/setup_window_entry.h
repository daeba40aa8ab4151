// The setup window's run, for the setup entry. The window is drawn with the panel's drawing kit,
// a library above this one, so the program hands it in before the setup runs.
#pragma once

#include "platform/windows.h"

namespace brindle {

using SetupWindowRunner = int (*)(HINSTANCE instance, int showCommand);
void SetSetupWindowRunner(SetupWindowRunner runner);

// Shows the setup window and runs its message loop: 0 once the window existed and its loop
// ended, 1 when it cannot be created (also when no window was handed in).
int RunSetupWindow(HINSTANCE instance, int showCommand);

}  // namespace brindle
