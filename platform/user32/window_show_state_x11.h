// The X event side of the show state (window_show_state_x11.cpp), for the thread's event loop.
#pragma once

#include <X11/Xlib.h>

namespace brindle::platform {

// The event mask a top-level window selects so that its owner sees WM_STATE change.
constexpr long kShowStateEventMask = PropertyChangeMask;
// A PropertyNotify of WM_STATE on one of the thread's windows: the new state handed to
// NoteXWindowShowState; true when the event was one.
bool NoteXShowStateEvent(::Display* display, const XEvent& event);

}  // namespace brindle::platform
