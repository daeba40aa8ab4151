// The DC BeginPaint hands out: memory over an image of the window's client area, put to the
// window at EndPaint when something drew into it. A window drawn through Direct2D's HWND target
// never touches it, and nothing is put over its frame.
#pragma once

#include "platform/user32/winuser_window.h"

namespace brindle::platform {

HDC OpenPaintDc(HWND window);
void ClosePaintDc(HWND window, HDC dc);

}  // namespace brindle::platform
