// Between the window core (window_core.cpp), the client-area side (window_client_area.cpp) and
// the X back end: each window's rectangles, visibility, update rectangle and timers.
#pragma once

#include <optional>

#include "platform/user32/window_backend.h"
#include "platform/user32/winuser_client_area.h"

namespace brindle::platform {

// A new window of this process, with its CreateWindowExW geometry (a child's in its parent's
// client area), before WM_CREATE is sent.
void InitWindowState(HWND window, DWORD threadId, HWND parent, int x, int y, int width, int height);
void ForgetWindowState(HWND window);
// The WM_PAINT or WM_TIMER due for the thread's windows, in that order; otherwise false with
// the milliseconds until the next timer is due (-1: none).
bool TakePaintOrTimer(DWORD threadId, MSG& message, int& waitMs);
// The X back end saw an Expose of the window.
void NoteWindowExposed(XWindowId window);

// The X side.
void PlaceXWindow(XWindowId window, int x, int y, int width, int height);
void ShowXWindow(XWindowId window, bool shown);
// _NET_WORKAREA of the root window, as a window manager publishes it; nothing without one.
std::optional<RECT> XNetWorkArea();

// The primary display's DPI from the display list (Xft.dpi, or the machine model's displays);
// 96 without displays.
UINT SessionDpi();

}  // namespace brindle::platform
