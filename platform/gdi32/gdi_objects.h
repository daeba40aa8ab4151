// The GDI objects behind the handles, for the stand-ins that draw into a DC (platform/d2d1).
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi32/wingdi.h"
#include "platform/gdi32/wingdi_text.h"

namespace brindle::platform {

struct DcPixels {
  std::uint8_t* bits = nullptr;  // top-down B8G8R8A8 rows
  int width = 0;
  int height = 0;
  int stride = 0;
};

// The pixels of the bitmap selected into a memory DC; false for a bad DC, no bitmap, or a
// bottom-up bitmap (whose rows cairo cannot address).
bool SelectedBitmapPixels(HDC hdc, DcPixels& pixels);
// A DC that draws into memory it does not own (a Direct3D surface's GetDC), freed by DeleteDC;
// its pixels are those of SelectedBitmapPixels.
HDC CreateDcOverPixels(const DcPixels& pixels);
// The colour of a solid brush; false for a bad handle.
bool SolidBrushColor(HBRUSH brush, COLORREF& color);

// What CreateFontW was asked for.
struct FontDescription {
  std::u16string face;
  int height = 0;  // negative: the character height in pixels; positive: the cell height
  int weight = 400;
  bool italic = false;
};
bool FontOf(HFONT font, FontDescription& description);
// The text state of a DC (SetTextColor, SetBkColor, SetBkMode, the selected font).
struct DcText {
  COLORREF textColor;
  COLORREF backgroundColor;
  int backgroundMode;
  HFONT font;
};
bool DcTextState(HDC hdc, DcText& text);
// Whether anything drew into the DC's pixels since it was made (BitBlt into it, FillRect, a
// Direct2D target bound to it): a window's paint DC is put to the window only then.
void NoteDcDrawn(HDC hdc);
bool DcDrawn(HDC hdc);

}  // namespace brindle::platform
