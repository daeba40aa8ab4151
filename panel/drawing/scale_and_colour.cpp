/*
 * Keeps the state the painters share and turns its values into pixels, colours and brushes. The
 * resources and the theme are built on first use and live until the program ends. The scale
 * setters only store a number, so sizes computed earlier do not follow a change.
 */
#include <algorithm>
#include <cmath>

#include "panel/drawing/drawing_resources.h"
#include "platform/kernel32/winbase_muldiv.h"
#include "platform/windows.h"

namespace brindle {
namespace {

int textScale = 100;
int dpi = 96;

}  // namespace

DrawingResources& Drawing() {
  static DrawingResources resources;
  return resources;
}

PanelTheme& Theme() {
  static PanelTheme theme;
  return theme;
}

COLORREF Palette(PaletteRole role) { return Theme().palette[static_cast<int>(role)]; }

IDWriteTextFormat* TextFormat(TextFormatId id) { return Drawing().textFormats[static_cast<int>(id)]; }

int TextScale() { return textScale; }
void SetTextScale(int percent) { textScale = percent; }
int Dpi() { return dpi; }
void SetDpi(int value) { dpi = value; }

// MulDiv rounds to the nearest integer: at 144 dpi and 125 percent, 7 becomes 13, where ScaleDipF
// gives 13.125.
int ScaleDip(int n) { return MulDiv(n, textScale * dpi, 9600); }

float ScaleDipF(float x) { return static_cast<float>(textScale) * static_cast<float>(dpi) * x / 9600.0f; }

D2D1_COLOR_F ColorFromBgr(COLORREF color, float alpha) {
  return {GetRValue(color) / 255.0f, GetGValue(color) / 255.0f, GetBValue(color) / 255.0f, alpha};
}

COLORREF BlendColor(float t, COLORREF a, COLORREF b) {
  const auto channel = [t](BYTE from, BYTE to) {
    // The bytes widen to int before the subtraction, so a channel may also fall from a to b.
    return static_cast<BYTE>(std::clamp(std::lround(from + (to - from) * t), 0L, 255L));
  };
  return RGB(channel(GetRValue(a), GetRValue(b)), channel(GetGValue(a), GetGValue(b)), channel(GetBValue(a), GetBValue(b)));
}

COLORREF ThemeColor(int sysIndex, COLORREF light, COLORREF dark) {
  if (Theme().highContrast) return GetSysColor(sysIndex);
  return Theme().dark ? dark : light;
}

ID2D1RenderTarget* CurrentRenderTarget() {
  DrawingResources& resources = Drawing();
  // The flag alone is not enough: without a panel target, painting falls back to dcTarget.
  if (resources.panelPainting && resources.panelTarget != nullptr) return resources.panelTarget;
  return resources.dcTarget;
}

ID2D1SolidColorBrush* MakeSolidBrush(COLORREF color, float alpha) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  if (target == nullptr) return nullptr;
  ID2D1SolidColorBrush* brush = nullptr;
  if (FAILED(target->CreateSolidColorBrush(ColorFromBgr(color, alpha), &brush))) return nullptr;
  return brush;
}

}  // namespace brindle
