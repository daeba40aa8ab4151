// Windows user interface (winuser.h): MonitorFromWindow, the monitor holding the centre of the
// window's rectangle (with the dwFlags of MonitorFromPoint when the centre lies on none).
#pragma once

#include "platform/user32/winuser_cursor.h"

HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags);
