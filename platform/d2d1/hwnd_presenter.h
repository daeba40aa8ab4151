// The X side of the HWND render target: an HWND is the X window of the session's display
// (platform/user32), and a frame goes to it as an image.
#pragma once

#include <cairo.h>

#include "platform/base/windef.h"

namespace brindle::platform {

// Puts the surface's pixels to the window's top-left corner; nothing when the window is gone or
// the display cannot be reached.
void PresentToWindow(HWND window, cairo_surface_t* surface);
// Frees what presenting to the window kept (its shared-memory image).
void ForgetWindowPresenter(HWND window);

}  // namespace brindle::platform
