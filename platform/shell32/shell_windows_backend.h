// Between the shell window model (shell_windows.cpp) and the X display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/user32/window_backend.h"

namespace brindle::platform {

// The top-level windows of the folder window classes, top of the stacking order first.
std::vector<XWindowId> XShellFolderWindows();
// The UTF-8 folder property of such a window; nothing when it has none (or is gone).
std::optional<std::string> XShellFolderOf(XWindowId window);

}  // namespace brindle::platform
