// The window procedures of the system's classes (platform/user32/controls/), which
// EnsureSystemClasses registers.
#pragma once

#include "platform/user32/winuser_window.h"

namespace brindle::platform {

LRESULT ButtonWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace brindle::platform
