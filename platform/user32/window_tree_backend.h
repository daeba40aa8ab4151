// Between the window family functions (window_tree.cpp) and the X tree (window_tree_x11.cpp),
// over the process's shared connection, so that any thread may ask.
#pragma once

#include <optional>

#include "platform/user32/window_backend.h"

namespace brindle::platform {

// The root window of the console display; 0 without a display.
XWindowId XRootWindow();
// The deepest viewable window at the root coordinates; the root when no window is there; 0
// without a display.
XWindowId XDeepestWindowAt(int x, int y);
// The window's parent (0 for the root); nothing when the window is gone.
std::optional<XWindowId> XParentWindow(XWindowId window);

}  // namespace brindle::platform
