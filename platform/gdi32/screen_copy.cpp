// BitBlt (SRCCOPY) from the screen DC or a memory DC into a memory or surface DC, clipped to the
// target's bitmap; GdiFlush.
#include <algorithm>
#include <cstring>

#include "platform/base/win_errors.h"
#include "platform/gdi32/gdi_objects.h"
#include "platform/gdi32/screen_dc.h"
#include "platform/gdi32/screen_grab.h"
#include "platform/gdi32/wingdi_capture.h"
#include "platform/kernel32/errhandlingapi.h"

using namespace brindle::platform;

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  if ((rop & ~CAPTUREBLT) != SRCCOPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DcPixels target;
  std::string screen;
  DcPixels source;
  const bool fromScreen = ScreenDcDisplay(hdcSrc, screen);
  if (!SelectedBitmapPixels(hdc, target) || (!fromScreen && !SelectedBitmapPixels(hdcSrc, source))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The part of the rectangle that lands on the target's bitmap.
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + cx, target.width), bottom = std::min(y + cy, target.height);
  if (left >= right || top >= bottom) return TRUE;
  NoteDcDrawn(hdc);
  const int sourceX = x1 + (left - x), sourceY = y1 + (top - y);
  const int width = right - left, height = bottom - top;
  std::uint8_t* destination = target.bits + static_cast<std::size_t>(top) * target.stride + left * 4;
  if (fromScreen) {
    if (!GrabScreenRect(screen, sourceX, sourceY, width, height, destination, target.stride)) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    return TRUE;
  }
  // Between memory DCs the source rectangle must lie on the source bitmap.
  if (sourceX < 0 || sourceY < 0 || sourceX + width > source.width || sourceY + height > source.height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (int row = 0; row < height; ++row) {
    std::memmove(destination + static_cast<std::size_t>(row) * target.stride,
                 source.bits + static_cast<std::size_t>(sourceY + row) * source.stride + sourceX * 4,
                 static_cast<std::size_t>(width) * 4);
  }
  return TRUE;
}

BOOL GdiFlush() { return TRUE; }
