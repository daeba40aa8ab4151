// The window-system base types of windef.h: window, monitor and device-context handles, points
// and rectangles.
#pragma once

#include "platform/base/win_types.h"

using HWND = HANDLE;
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
