// Windows user interface (winuser.h), finding other windows: EnumWindows, GetWindowTextW,
// GetWindowTextLengthW. Top-level windows are the X display's, in Z order from the top, with
// their _NET_WM_NAME as the title.
#pragma once

#include "platform/user32/winuser_window.h"

using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

// Stops when the callback returns FALSE.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
// The title, cut to nMaxCount - 1 units and terminated; the number of units copied (0 for a
// window without one, or gone).
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
int GetWindowTextLengthW(HWND hWnd);
