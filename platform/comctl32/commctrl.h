// Common controls (commctrl.h), the tooltip messages the panel sends: TTM_NEWTOOLRECTW and
// TTM_UPDATETIPTEXTW with their TOOLINFOW record.
#pragma once

#include "platform/user32/winuser_window.h"

constexpr UINT TTM_NEWTOOLRECTW = WM_USER + 52;
constexpr UINT TTM_UPDATETIPTEXTW = WM_USER + 57;
constexpr UINT TTF_SUBCLASS = 0x0010;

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
