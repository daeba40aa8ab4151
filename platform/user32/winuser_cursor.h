// The pointer (winuser.h): GetCursorInfo, GetIconInfo, LoadCursorW (system cursors, a null
// instance), DrawIconEx (DI_NORMAL), and MonitorFromPoint.
//
// The pointer is the X pointer of the calling thread's desktop (desktop_model.h), read through
// the thread's own X connection with XFixes: its image (XFixesGetCursorImage, premultiplied ARGB),
// its name and whether it is shown. A named X cursor maps to one of the twelve system cursors
// (left_ptr/default IDC_ARROW, xterm/text IDC_IBEAM, hand2/pointer IDC_HAND, the double arrows
// IDC_SIZEWE, IDC_SIZENS, IDC_SIZENWSE, IDC_SIZENESW, fleur/move IDC_SIZEALL, watch/wait IDC_WAIT,
// left_ptr_watch/progress IDC_APPSTARTING, crosshair IDC_CROSS, not-allowed IDC_NO); any other
// image, an unnamed one included, gets a handle of its own, the same while the image stays.
#pragma once

#include "platform/base/windef.h"
#include "platform/gdi32/wingdi.h"
#include "platform/kernel32/winbase_resource.h"
#include "platform/user32/winuser_window.h"

constexpr DWORD CURSOR_SHOWING = 0x00000001;
constexpr DWORD CURSOR_SUPPRESSED = 0x00000002;

struct CURSORINFO {
  DWORD cbSize;
  DWORD flags;
  HCURSOR hCursor;
  POINT ptScreenPos;
};
using PCURSORINFO = CURSORINFO*;

struct ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
};
using PICONINFO = ICONINFO*;

inline LPCWSTR const IDC_ARROW = MAKEINTRESOURCEW(32512);
inline LPCWSTR const IDC_IBEAM = MAKEINTRESOURCEW(32513);
inline LPCWSTR const IDC_WAIT = MAKEINTRESOURCEW(32514);
inline LPCWSTR const IDC_CROSS = MAKEINTRESOURCEW(32515);
inline LPCWSTR const IDC_SIZENWSE = MAKEINTRESOURCEW(32642);
inline LPCWSTR const IDC_SIZENESW = MAKEINTRESOURCEW(32643);
inline LPCWSTR const IDC_SIZEWE = MAKEINTRESOURCEW(32644);
inline LPCWSTR const IDC_SIZENS = MAKEINTRESOURCEW(32645);
inline LPCWSTR const IDC_SIZEALL = MAKEINTRESOURCEW(32646);
inline LPCWSTR const IDC_NO = MAKEINTRESOURCEW(32648);
inline LPCWSTR const IDC_HAND = MAKEINTRESOURCEW(32649);
inline LPCWSTR const IDC_APPSTARTING = MAKEINTRESOURCEW(32650);

constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;

// cbSize must be sizeof(CURSORINFO), else ERROR_INVALID_PARAMETER. A hidden pointer, or one whose
// image is wholly transparent, is not CURSOR_SHOWING. FALSE with ERROR_ACCESS_DENIED when no X
// display shows the thread's desktop.
BOOL GetCursorInfo(PCURSORINFO pci);
// The hot spot, and new mask and colour bitmaps (32-bit DIBs) that the caller deletes.
BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo);
// System cursors only: a null instance and one of the IDC_ ids, else null with
// ERROR_RESOURCE_NAME_NOT_FOUND. The same id gives the same handle.
HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
// Blends the cursor's premultiplied image at (x, y) into a memory or surface DC, clipped to it.
// cx and cy 0 are the image's own size (others: ERROR_INVALID_PARAMETER), no brush, DI_NORMAL.
BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT istepIfAniCur,
                HBRUSH hbrFlickerFreeDraw, UINT diFlags);

constexpr DWORD MONITOR_DEFAULTTONULL = 0x00000000;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 0x00000001;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 0x00000002;

// The monitor (of GetMonitorInfoW) that holds the point, else by dwFlags: none, the primary one,
// or the one nearest to it.
HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags);

// The pointer's shape over the window whose WM_SETCURSOR is running (the last one asked); the
// previous cursor. A system cursor becomes the X cursor of its name.
HCURSOR SetCursor(HCURSOR hCursor);
