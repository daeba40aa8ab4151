// FillRect and DrawFocusRect on a DC's pixels (B8G8R8A8, opaque).
#include <algorithm>
#include <cstdint>

#include "platform/gdi32/gdi_objects.h"
#include "platform/user32/winuser_controls.h"

namespace brindle::platform {
namespace {

// The rectangle clipped to the DC's bitmap; false when nothing of it is left.
bool Clip(const DcPixels& pixels, const RECT& rect, RECT& clipped) {
  clipped = {std::max<LONG>(0, rect.left), std::max<LONG>(0, rect.top), std::min<LONG>(pixels.width, rect.right),
             std::min<LONG>(pixels.height, rect.bottom)};
  return clipped.left < clipped.right && clipped.top < clipped.bottom;
}

std::uint32_t* Pixel(const DcPixels& pixels, int x, int y) {
  return reinterpret_cast<std::uint32_t*>(pixels.bits + static_cast<std::size_t>(y) * pixels.stride) + x;
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  DcPixels pixels;
  COLORREF color = 0;
  if (lprc == nullptr || !SelectedBitmapPixels(hDC, pixels) || !SolidBrushColor(hbr, color)) return 0;
  RECT rect{};
  if (!Clip(pixels, *lprc, rect)) return 1;
  NoteDcDrawn(hDC);
  const std::uint32_t value = 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(color)) << 16) |
                              (static_cast<std::uint32_t>(GetGValue(color)) << 8) | GetBValue(color);
  for (LONG y = rect.top; y < rect.bottom; ++y) std::fill_n(Pixel(pixels, rect.left, y), rect.right - rect.left, value);
  return 1;
}

BOOL DrawFocusRect(HDC hDC, const RECT* lprc) {
  DcPixels pixels;
  if (lprc == nullptr || !SelectedBitmapPixels(hDC, pixels)) return FALSE;
  RECT rect{};
  if (!Clip(pixels, *lprc, rect)) return TRUE;
  NoteDcDrawn(hDC);
  // Every other pixel of the outline, inverted (XOR), so that a second call takes it away.
  auto invert = [&](LONG x, LONG y) {
    if (((x + y) & 1) == 0) *Pixel(pixels, x, y) ^= 0x00FFFFFFu;
  };
  for (LONG x = rect.left; x < rect.right; ++x) {
    invert(x, rect.top);
    if (rect.bottom - 1 != rect.top) invert(x, rect.bottom - 1);
  }
  for (LONG y = rect.top + 1; y < rect.bottom - 1; ++y) {
    invert(rect.left, y);
    if (rect.right - 1 != rect.left) invert(rect.right - 1, y);
  }
  return TRUE;
}
