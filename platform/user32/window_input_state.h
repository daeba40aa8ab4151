// Between the X input side (window_input_x11.cpp) and the window core: the keyboard state the
// last events showed, and the routing of input messages before they are queued.
#pragma once

#include "platform/user32/winuser_window.h"

namespace brindle::platform {

// The modifiers held at the last pointer or key event of this thread.
void NoteModifierState(bool shift, bool control);
void NoteKeyState(int virtualKey, bool down);
// Decides what becomes of an input message for one of this thread's windows before it is queued:
// a press is hit-tested first (WM_NCHITTEST) and focuses the window, a non-client press runs the
// move and size loop, and WM_MOUSELEAVE passes only while armed. False: the message is consumed.
bool RouteInputMessage(MSG& message);

}  // namespace brindle::platform
