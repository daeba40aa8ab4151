// The screen's device context (winuser.h): GetDC(NULL) and ReleaseDC.
//
// The screen DC shows the X display of the calling thread's desktop (desktop_model.h), in virtual-
// desktop coordinates, read through the thread's own X connection; it is a BitBlt source
// (wingdi_capture.h). Window DCs are not provided.
#pragma once

#include "platform/base/windef.h"

// Null with ERROR_INVALID_WINDOW_HANDLE for a window; null with ERROR_ACCESS_DENIED when no X
// display shows the thread's desktop.
HDC GetDC(HWND hWnd);
// 1 when released, 0 for a DC GetDC did not give (or already released).
int ReleaseDC(HWND hWnd, HDC hDC);
