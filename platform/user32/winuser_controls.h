// Windows user interface (winuser.h), the system's controls and dialog keyboard handling: the
// "BUTTON" (push buttons drawn by the system, owner-drawn ones through WM_DRAWITEM; BN_CLICKED),
// one-line "EDIT" (ES_NUMBER, caret, selection, editing keys, cut, copy and paste,
// WM_CTLCOLOREDIT) and "STATIC" classes, IsDialogMessageW, GetNextDlgTabItem, FillRect and
// DrawFocusRect.
//
// Controls draw with cairo and pango into an image of their client area and put it to their X
// window. Focus rectangles follow the keyboard cues: hidden until IsDialogMessageW moves the
// focus with Tab, as Windows hides them until the keyboard is used.
#pragma once

#include "platform/gdi32/wingdi.h"
#include "platform/user32/winuser_interaction.h"

constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr UINT WM_CLEAR = 0x0303;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;

constexpr DWORD BS_PUSHBUTTON = 0x00000000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001;
constexpr DWORD BS_OWNERDRAW = 0x0000000B;
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_NUMBER = 0x2000;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD SS_LEFT = 0x00000000;

constexpr WORD BN_CLICKED = 0;
constexpr WORD EN_CHANGE = 0x0300;

constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_CLICK = 0x00F5;
constexpr LRESULT BST_PUSHED = 0x0004;
constexpr LRESULT BST_FOCUS = 0x0008;
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_LIMITTEXT = 0x00C5;

constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_FOCUS = 0x0010;
constexpr UINT ODS_NOFOCUSRECT = 0x0200;

struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

// Tab and Shift+Tab move the focus among the window's visible, enabled WS_TABSTOP children;
// Enter clicks the focused button, else sends WM_COMMAND IDOK; Escape sends IDCANCEL; any other
// message of the window or its children is translated and dispatched. FALSE for messages of
// other windows, which the caller dispatches.
BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
// The next (or previous) visible, enabled WS_TABSTOP child after hCtl, wrapping around.
HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
// The dotted rectangle of a focused control, drawn by XOR as Windows draws it.
BOOL DrawFocusRect(HDC hDC, const RECT* lprc);
