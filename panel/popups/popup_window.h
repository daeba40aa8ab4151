// What the panel's popup windows (the port popover, the driver dialog) share as windows: their
// frame, their move on a DPI change and the text a child holds.
#pragma once

#include <string>

#include "platform/windows.h"

namespace brindle {

// Dark when `dark` (the theme's) and with round corners, as the panel's own window.
void ApplyPopupFrame(HWND window, bool dark);
// WM_DPICHANGED: the window moved and sized to the rectangle Windows suggests in lParam.
void MoveToSuggestedRect(HWND window, LPARAM lParam);
// The whole text of a window, however long.
std::u16string WindowTextOf(HWND window);

}  // namespace brindle
