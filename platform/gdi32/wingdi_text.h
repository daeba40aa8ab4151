// GDI (wingdi.h), the text state of a DC that controls read when they draw: CreateFontW (a
// description only: the drawing side picks the face through fontconfig), SetTextColor,
// SetBkColor, SetBkMode. Fonts are deleted with DeleteObject.
#pragma once

#include "platform/base/win_types.h"
#include "platform/base/windef.h"

using HFONT = HANDLE;

constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_SEMIBOLD = 600;
constexpr int FW_BOLD = 700;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD CLEARTYPE_QUALITY = 5;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FF_DONTCARE = 0;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr DWORD CLR_INVALID = 0xFFFFFFFF;

HFONT CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                  DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                  DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName);
// The previous colour; CLR_INVALID for a bad DC.
DWORD SetTextColor(HDC hdc, DWORD color);
DWORD SetBkColor(HDC hdc, DWORD color);
// TRANSPARENT or OPAQUE; the previous mode, 0 for a bad DC or mode.
int SetBkMode(HDC hdc, int mode);
