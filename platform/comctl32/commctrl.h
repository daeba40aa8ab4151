// Common controls (commctrl.h): InitCommonControlsEx, window subclassing (subclass.h) and the
// tooltip class "tooltips_class32" with TTM_ADDTOOLW, TTM_DELTOOLW, TTM_NEWTOOLRECTW,
// TTM_UPDATETIPTEXTW, TTM_POP and TTM_ACTIVATE.
//
// A TTF_SUBCLASS tool watches its window's pointer itself: resting in a tool's rectangle for the
// initial delay (500 ms) shows the tip below the pointer, without activating it; leaving the
// rectangle, a press or the autopop delay (5 s) hides it, and moving into another tool while a
// tip shows reshows after 100 ms. A tool with an empty rectangle or text shows nothing. The tip
// window's title is the text it shows.
#pragma once

#include "platform/comctl32/subclass.h"
#include "platform/user32/winuser_window.h"

constexpr UINT TTM_ACTIVATE = WM_USER + 1;
constexpr UINT TTM_POP = WM_USER + 28;
constexpr UINT TTM_ADDTOOLW = WM_USER + 50;
constexpr UINT TTM_DELTOOLW = WM_USER + 51;
constexpr UINT TTM_NEWTOOLRECTW = WM_USER + 52;
constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
constexpr UINT TTM_UPDATETIPTEXTW = WM_USER + 57;
constexpr UINT TTF_IDISHWND = 0x0001;
constexpr UINT TTF_SUBCLASS = 0x0010;
constexpr DWORD TTS_ALWAYSTIP = 0x01;
constexpr DWORD TTS_NOPREFIX = 0x02;

constexpr DWORD ICC_STANDARD_CLASSES = 0x00004000;
constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;

inline constexpr char16_t TOOLTIPS_CLASSW[] = u"tooltips_class32";

struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};

// Registers the common control classes (the tooltip class) for the process; FALSE for a bad size.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

struct TOOLINFOW {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPWSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
};
