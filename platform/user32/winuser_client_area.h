// Windows user interface (winuser.h), what a window knows of its place and content: GetClientRect,
// GetWindowRect, SetWindowPos, ShowWindow, IsIconic, IsWindowVisible, ClientToScreen,
// InvalidateRect, RedrawWindow, UpdateWindow, BeginPaint, EndPaint, SendMessageW, SetTimer,
// KillTimer, GetFocus, SetFocus, GetDpiForWindow, GetDpiForSystem, GetSystemMetricsForDpi and
// the work area (SystemParametersInfoW SPI_GETWORKAREA).
//
// Rectangles are kept by the window core for this process's windows. The client area is what
// WM_NCCALCSIZE (wParam TRUE, sent at creation and with every size change or SWP_FRAMECHANGED)
// leaves of the window rectangle; DefWindowProcW leaves all of it, as the X window manager draws
// any frame. The X window shows the client area.
// Invalidation collects an update rectangle; while it is not empty the thread's message loop
// delivers WM_PAINT after the posted messages, and WM_TIMER (once per due timer id) after that, in
// Windows' order. The DPI is the session's (Xft.dpi, else 96).
#pragma once

#include "platform/user32/winuser_window.h"

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};
struct NCCALCSIZE_PARAMS {
  RECT rgrc[3];
  WINDOWPOS* lppos;
};

constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_TIMER = 0x0113;

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;

constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_UPDATENOW = 0x0100;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXPADDEDBORDER = 92;

constexpr UINT SPI_GETWORKAREA = 0x0030;

BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
// Moves and sizes this process's window (sending WM_SIZE with the new client size when it
// changed); hWndInsertAfter is ignored (no z-order here).
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
// Maps (SW_SHOW...) or unmaps (SW_HIDE) the window, or minimises it (SW_MINIMIZE). Showing a
// top-level window activates it unless the command is SW_SHOWNA or SW_SHOWNOACTIVATE. Returns
// whether it was visible before. A top-level window's state is its ICCCM WM_STATE, so another
// process's window may be shown, hidden or minimised too (without activating it), and its owner
// follows.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
// Minimised: this process's window by its last show command (or another client's change of it),
// another process's window by its WM_STATE.
BOOL IsIconic(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL ClientToScreen(HWND hWnd, POINT* lpPoint);
// Adds the rectangle (null: the whole client area) to the window's update region.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
// RDW_INVALIDATE adds to the update region; RDW_UPDATENOW then paints at once (WM_PAINT sent).
BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HANDLE hrgnUpdate, UINT flags);
// Sends WM_PAINT at once when the update region is not empty.
BOOL UpdateWindow(HWND hWnd);
// The update rectangle in rcPaint, which is then empty; hdc is a memory DC over an image of the
// client area (black at first), put to the window by EndPaint when something drew into it.
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// Empties the update region (the rectangle is not tracked: all of it).
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
// Calls the procedure of this process's window: at once on the window's own thread; from another
// thread the window's thread runs it (inside its GetMessageW or its own sends) while the sender
// waits, answering what is sent to its own windows meanwhile. 0 for no window, for another
// process's window and when the window's thread has ended.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// A timer of the window: setting an id again replaces it. The procedure must be null.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);
HWND GetFocus();
// Returns the previous focus window of the thread.
HWND SetFocus(HWND hWnd);
UINT GetDpiForWindow(HWND hwnd);
UINT GetDpiForSystem();
// Windows 10's frame metrics at that DPI; 0 for other indices.
int GetSystemMetricsForDpi(int nIndex, UINT dpi);
