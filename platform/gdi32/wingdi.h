// GDI (wingdi.h), the subset the panel and its popups use: solid brushes (CreateSolidBrush,
// DeleteObject), memory device contexts (CreateCompatibleDC, DeleteDC) with 32-bit DIB sections
// (CreateDIBSection, SelectObject) for the Direct2D DC render target to draw into.
//
// A DC's bitmap is a cairo image surface over the DIB's own bytes (B8G8R8A8). Handles live in the
// platform's one handle table; a handle of the wrong kind fails as a bad handle does.
#pragma once

#include "platform/base/win_types.h"
#include "platform/base/windef.h"

using COLORREF = DWORD;
using HGDIOBJ = HANDLE;
using HBITMAP = HANDLE;
using HBRUSH = HANDLE;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return r | (g << 8) | (static_cast<DWORD>(b) << 16); }
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;
inline HGDIOBJ const HGDI_ERROR = reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(-1));

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: top-down rows
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// Null with ERROR_INVALID_PARAMETER never happens: every colour makes a brush.
HBRUSH CreateSolidBrush(COLORREF color);
// Brushes and bitmaps; FALSE for an invalid handle or a bitmap still selected into a DC.
BOOL DeleteObject(HGDIOBJ object);
// A memory DC; hdc is ignored (every DC here is a memory DC on the screen's format).
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// 32-bit uncompressed only (else null with ERROR_INVALID_PARAMETER); the bits are zeroed and
// owned by the bitmap.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// Selects a bitmap or brush into the DC and returns the previous object of that kind (null when
// there was none); HGDI_ERROR for a bad handle.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);

#include "platform/gdi32/wingdi_bitmap_v5.h"
#include "platform/gdi32/wingdi_capture.h"
#include "platform/gdi32/wingdi_text.h"
