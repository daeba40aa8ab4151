// Between the X event loop (window_x11.cpp) and the input side of the window core: X pointer and
// key events of this thread's windows as the messages Windows would queue for them.
#pragma once

#include <X11/Xlib.h>

#include <optional>

#include "platform/user32/window_backend.h"

namespace brindle::platform {

// The event mask every window of the core selects.
constexpr long kWindowInputMask =
    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask;

// Once per thread connection: key repeats come as presses without releases, so they can be told.
void PrepareXInput(::Display* display);
// The message for a button, motion, leave or key event; nothing for other events and keys that
// have no virtual key here.
std::optional<PostedWindowMessage> TranslateXInput(XEvent& event);
// Pointer grabs on the thread's own connection, for capture and the move and size loop.
bool GrabXPointer(XWindowId window);
void UngrabXPointer();

// Focus changes of a top-level window as WM_ACTIVATE, and the window manager's
// WM_DELETE_WINDOW as WM_CLOSE (window_events_x11.cpp); nothing for other events.
std::optional<PostedWindowMessage> TranslateXWindowEvent(::Display* display, XEvent& event);

}  // namespace brindle::platform
