// The setup window's run, for the setup entry.
#pragma once

#include "platform/windows.h"

namespace brindle {

// Shows the setup window and runs its message loop: 0 once the window existed and its loop
// ended, 1 when it cannot be created.
int RunSetupWindow(HINSTANCE instance, int showCommand);

}  // namespace brindle
