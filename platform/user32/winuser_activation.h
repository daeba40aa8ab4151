// Windows user interface (winuser.h), activation and typed characters: GetActiveWindow,
// GetForegroundWindow, WM_ACTIVATE, WM_CHAR.
//
// A top-level window is active while it holds the X keyboard focus: a click on it, SetFocus on
// one of its windows or SetForegroundWindow gives it the focus; losing the focus to any other
// window, this process's or another's, sends it WM_ACTIVATE with WA_INACTIVE. Activated,
// DefWindowProcW focuses the window unless the focus already lies inside it. TranslateMessage
// turns a WM_KEYDOWN into the WM_CHAR of the key's character (with Shift; Ctrl with a letter gives
// its control code), queued ahead of everything else.
#pragma once

#include "platform/user32/winuser_window.h"

constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_CHAR = 0x0102;

constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;

// The calling thread's active top-level window; null when none of its windows is active.
HWND GetActiveWindow();
// The top-level window of any process that holds the keyboard focus; null when none does.
HWND GetForegroundWindow();
