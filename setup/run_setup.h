// The "--setup" mode: the switches, then a silent or elevated install or uninstall, or the
// setup window.
#pragma once

#include "platform/windows.h"

namespace brindle {

// The process exit code: 0 success, 1 failure, or the elevated copy's own code.
int RunSetup(HINSTANCE instance, int showCommand);

}  // namespace brindle
