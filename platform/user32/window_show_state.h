// Between the window core and its X back end: a top-level window shown, hidden or minimised as
// ICCCM describes it, so that another process reads the state from the X server (IsIconic,
// IsWindowVisible) and may change it (ShowWindow on a window it does not own), and the owner
// learns of a change made by another client.
#pragma once

#include <optional>

#include "platform/user32/window_backend.h"

namespace brindle::platform {

// ICCCM 4.1.3.1 WM_STATE: WithdrawnState 0, NormalState 1, IconicState 3.
enum class XShowState { Hidden = 0, Normal = 1, Iconic = 3 };

// With a window manager, asks it (mapping, WM_CHANGE_STATE for iconic, a synthetic UnmapNotify
// for hidden) and lets it keep WM_STATE; without one, maps or unmaps the window and keeps
// WM_STATE as a window manager would. Any client's window.
void SetXShowState(XWindowId window, XShowState state);
// The window's WM_STATE; nothing when it has none or is gone.
std::optional<XShowState> XWmState(XWindowId window);

// The owner's side: the WM_STATE of one of its windows changed (window_client_area.cpp).
void NoteXWindowShowState(XWindowId window, XShowState state);

}  // namespace brindle::platform
