// WM_DISPLAYCHANGE from RandR: each thread connection that holds windows watches the screen's
// configuration, and a change reaches every top-level window the thread made, as Windows sends
// the message to all top-level windows when a display's mode or the desktop's size changes.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "platform/user32/window_backend.h"

namespace brindle::platform {

// Keeps the thread's top-level windows (created on its connection), and on the first one asks the
// server for the screen's configuration changes.
void NoteThreadTopLevelWindow(::Display* display, XWindowId window);
void ForgetThreadTopLevelWindow(XWindowId window);
// A RandR screen change on the thread's connection: Xlib's screen size brought up to date and one
// WM_DISPLAYCHANGE (wParam the bits per pixel, lParam the screen's width and height) for each of
// the thread's top-level windows; nothing for other events.
std::vector<PostedWindowMessage> TranslateXDisplayChange(::Display* display, XEvent& event);

}  // namespace brindle::platform
