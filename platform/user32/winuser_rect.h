// Windows user interface (winuser.h), rectangle arithmetic: SetRect, OffsetRect, InflateRect,
// PtInRect, IsRectEmpty. A rectangle holds its left and top edges and excludes its right and
// bottom ones.
#pragma once

#include "platform/base/windef.h"

BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
BOOL OffsetRect(LPRECT lprc, int dx, int dy);
BOOL InflateRect(LPRECT lprc, int dx, int dy);
BOOL PtInRect(const RECT* lprc, POINT pt);
BOOL IsRectEmpty(const RECT* lprc);
