// Windows user interface (winuser.h), windows inside and beside windows: child windows (WS_CHILD,
// placed in the parent's client area), owned popups, control ids, the window's long values
// (GWLP_WNDPROC, GWLP_USERDATA, GWLP_ID, GWL_STYLE), CallWindowProcW, GetWindow, IsChild,
// GetDlgItem, GetDlgCtrlID, EnableWindow, IsWindowEnabled, SetWindowTextW,
// and the creation and teardown messages WM_NCCREATE, WM_NCDESTROY, WM_SETTEXT, WM_GETTEXT,
// WM_GETTEXTLENGTH, WM_ENABLE.
//
// GetParent, GetAncestor and GetClassNameW (winuser_window_tree.h) answer this process's windows
// from the core: GetParent gives a child's parent or an owned popup's owner, as on Windows.
// A child is an X subwindow of its parent's X window, so the X server clips it, stacks it above
// its parent and hands it the pointer events over it. DestroyWindow destroys the owned popups
// first, then sends WM_DESTROY to the window and destroys its children, then WM_NCDESTROY, as
// Windows orders it. A WS_POPUP window with an owner is override-redirect: no window manager
// places or decorates it. WS_VISIBLE shows a window once WM_CREATE has returned.
#pragma once

#include "platform/user32/winuser_menu.h"
#include "platform/user32/winuser_window.h"
#include "platform/user32/winuser_window_tree.h"

constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;

constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;

constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_ID = -12;
constexpr int GWLP_USERDATA = -21;

constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

constexpr WPARAM MAKEWPARAM(int low, int high) {
  return static_cast<WPARAM>(static_cast<DWORD>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}

// This process's windows only; 0 with ERROR_INVALID_WINDOW_HANDLE otherwise, and
// ERROR_INVALID_INDEX for an index not listed above. GWLP_WNDPROC replaces the procedure
// (the previous one returned), which is how subclassing works.
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// GW_OWNER, GW_CHILD (the first child in creation order) and GW_HWNDNEXT (the next sibling
// child); null for other commands.
HWND GetWindow(HWND hWnd, UINT uCmd);
BOOL IsChild(HWND hWndParent, HWND hWnd);
// The child with that control id (the hMenu of CreateWindowExW); null with
// ERROR_CONTROL_ID_NOT_FOUND when none.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hWnd);
// Sends WM_ENABLE when the state changes; a disabled window that has the focus loses it.
// Returns whether the window was disabled before.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
// Sends WM_SETTEXT; a top-level window's title is also its X title.
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
