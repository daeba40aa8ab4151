// Windows user interface (winuser.h), the window core: RegisterClassW, CreateWindowExW,
// DestroyWindow, DefWindowProcW, FindWindowW, IsWindow, GetWindowThreadProcessId, PostMessageW,
// GetMessageW, TranslateMessage, DispatchMessageW, PostQuitMessage, RegisterWindowMessageW.
//
// Every window is an X window of the session's display (DISPLAY): its HWND is the X window id,
// WM_CLASS holds the class name and _NET_WM_NAME the title, so that other processes find it over
// the X tree. A window is created unmapped; without a display there is no window. Messages posted
// to a window of this process go to the queue of the thread that created it; messages posted to
// a window of another process travel as X ClientMessage events of integers (message, wParam,
// lParam), which the creating thread's GetMessageW takes from its own X connection.
#pragma once

#include "platform/base/windef.h"

using HICON = HANDLE;
using HCURSOR = HANDLE;
using HBRUSH = HANDLE;
using HMENU = HANDLE;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0xFFFF));

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Registers a class of this process (names compared without case). A second class of the same
// name fails with ERROR_CLASS_ALREADY_EXISTS; a null procedure or name with ERROR_INVALID_PARAMETER.
ATOM RegisterClassW(const WNDCLASSW* lpWndClass);
// Null with ERROR_CANNOT_FIND_WND_CLASS for an unregistered class, ERROR_INVALID_WINDOW_HANDLE
// when the session has no display. WM_CREATE is sent before the call returns (its lParam the
// CREATESTRUCTW); a result of -1 destroys the window and fails the call.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// Sends WM_DESTROY, then removes the window. Only windows of this process
// (else ERROR_ACCESS_DENIED, as for another thread's window; ERROR_INVALID_WINDOW_HANDLE when gone).
BOOL DestroyWindow(HWND hWnd);
// WM_CLOSE destroys the window; every other message gives 0.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// The first top-level window of the display whose class (without case) and, when given, title
// (exactly) match; null when none.
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
BOOL IsWindow(HWND hWnd);
// The process of any window of the display (by the X server's client records); the returned
// thread is the creating thread for this process's windows, else the process's main thread.
// 0 for no window.
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
// Queues the message for the window's thread. HWND_BROADCAST posts to every top-level window.
// ERROR_INVALID_WINDOW_HANDLE for no window.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Waits for the next message of the calling thread's windows (filters are not supported: null
// window, 0 and 0). Returns 0 for WM_QUIT, else non-zero.
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// Keyboard translation is not needed by this program: returns FALSE.
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageW(const MSG* lpMsg);
void PostQuitMessage(int nExitCode);
// One number per name (without case) for the whole machine, 0xC000 to 0xFFFF; 0 when the table
// is full or cannot be used.
UINT RegisterWindowMessageW(LPCWSTR lpString);
