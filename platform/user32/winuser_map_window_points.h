// Windows user interface (winuser.h), coordinates between windows: MapWindowPoints.
#pragma once

#include "platform/base/windef.h"

// Maps points from the client area of hWndFrom to that of hWndTo (null: the screen, for either).
// The low word of the result is the horizontal shift and the high word the vertical one; 0 with
// ERROR_INVALID_WINDOW_HANDLE when a window is not one of this process's.
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
