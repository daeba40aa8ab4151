// Between the input side, the focus and the activation of this thread's top-level windows
// (window_activation.cpp).
#pragma once

#include "platform/user32/winuser_window.h"

namespace brindle::platform {

// A press on the window: its top level takes the keyboard focus unless it is active already.
void ActivateByClick(HWND window);
// Whether a click gives the window the focus (every window but a STATIC control).
bool TakesFocusOnClick(HWND window);
// A WM_ACTIVATE being queued for one of this thread's top-level windows.
void NoteActivation(HWND window, bool active);
void ForgetActivation(HWND window);
// SetFocus moved the focus into this top-level window: it becomes active on the X server.
void ActivateForFocus(HWND topLevel);

}  // namespace brindle::platform
