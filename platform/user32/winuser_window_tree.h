// Windows user interface (winuser.h), windows under a point and their family: WindowFromPoint,
// GetAncestor, GetParent, GetClassNameW, GetDesktopWindow.
//
// The desktop window is the X root window, of class "Progman". Windows are the X tree's mapped
// windows of any client; a top-level window is the highest ancestor below the root that names a
// class (WM_CLASS), so that a window manager's frame around a client counts as part of it.
#pragma once

#include "platform/user32/winuser_window.h"

constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;

// The deepest mapped window at the point (virtual-screen pixels); the desktop window where no
// other window is; null without a display.
HWND WindowFromPoint(POINT Point);
// GA_PARENT: the parent (the desktop window for a top-level one); GA_ROOT: the top-level window
// (itself for a top-level one). Null for the desktop window, a window that is gone, or other
// flags.
HWND GetAncestor(HWND hwnd, UINT gaFlags);
// The parent of a child window (for this process's owned popups, their owner, as on Windows);
// null for a top-level window, the desktop and a window that is gone
// (ERROR_INVALID_WINDOW_HANDLE for the last).
HWND GetParent(HWND hWnd);
// The class name cut to nMaxCount - 1 units; 0 (ERROR_INVALID_WINDOW_HANDLE) for a window that
// is gone.
int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
HWND GetDesktopWindow();
