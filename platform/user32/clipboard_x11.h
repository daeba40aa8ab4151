// Between the clipboard (clipboard.cpp) and the X event loop: owning the CLIPBOARD selection for
// a window and answering other clients' requests for its text.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "platform/user32/window_backend.h"

namespace brindle::platform {

// From the window's thread: owns CLIPBOARD with this UTF-8 text; false when the server refused.
bool OwnXClipboard(XWindowId window, const std::string& utf8);
// A SelectionRequest or SelectionClear of the thread's connection, answered; false for other events.
bool HandleXClipboardEvent(::Display* display, const XEvent& event);

}  // namespace brindle::platform
