// The window-system base types of windef.h: window, monitor and device-context handles, points
// and rectangles.
#pragma once

#include "platform/base/win_types.h"

using UINT32 = std::uint32_t;
struct HWND__;
using HWND = HWND__*;  // a type of its own, so that no other handle passes for a window
using HMONITOR = HANDLE;
using HDC = HANDLE;

struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
