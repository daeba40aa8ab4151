// Copying the screen (wingdi.h): BitBlt (SRCCOPY) and GdiFlush.
//
// The source is the screen DC of GetDC(NULL) (winuser_screen_dc.h) or a memory DC; the target a
// memory DC with a 32-bit top-down DIB, or a DC of IDXGISurface1::GetDC. The screen is read with
// XShmGetImage into a segment of the calling thread's, or with XGetImage where the server has no
// MIT-SHM. The fourth byte of each copied pixel is 0, as GDI leaves it.
#pragma once

#include "platform/base/windef.h"

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD CAPTUREBLT = 0x40000000;

// FALSE with ERROR_INVALID_HANDLE for a bad DC, ERROR_INVALID_PARAMETER for another raster
// operation, and ERROR_GEN_FAILURE when the X server refuses the image (a rectangle outside the
// screen, a lost server). The part of the target outside its bitmap is clipped.
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
// Every GDI call here completes before it returns: TRUE.
BOOL GdiFlush();
