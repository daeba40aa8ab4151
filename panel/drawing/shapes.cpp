/*
 * Paints the boxes and text that the panel's larger elements are made of. Each painter takes the
 * current target, gives up quietly when an input or resource is missing, and makes its brushes and
 * layouts anew for the call, with ComPtr releasing them on every way out. Text goes through a
 * DirectWrite layout, and alignment, wrapping and spacing are set on that layout, so the shared
 * text formats stay unchanged.
 */
#include "panel/drawing/painters.h"
#include "platform/windows.h"
#include "platform/wrl/client.h"

using Microsoft::WRL::ComPtr;

namespace brindle {
namespace {

// A vertical two-stop gradient over y .. y + h.
ComPtr<ID2D1LinearGradientBrush> VerticalGradient(ID2D1RenderTarget* target, float y, float h, D2D1_COLOR_F top,
                                                  D2D1_COLOR_F bottom) {
  ComPtr<ID2D1LinearGradientBrush> brush;
  const D2D1_GRADIENT_STOP stops[2] = {{0.0f, top}, {1.0f, bottom}};
  ComPtr<ID2D1GradientStopCollection> collection;
  if (FAILED(target->CreateGradientStopCollection(stops, 2, collection.GetAddressOf()))) return brush;
  // Brush points are in the target's coordinates, hence y and y + h and not 0 and h. If the call
  // fails the brush stays empty, which the callers test for.
  target->CreateLinearGradientBrush({{0, y}, {0, y + h}}, collection.Get(), brush.GetAddressOf());
  return brush;
}

}  // namespace

// The outline comes after the opaque fill so that it lies on top. Callers pass a zero stroke alpha
// or width to get no outline.
void FillRoundRect(float x, float y, float w, float h, float radius, COLORREF fill, COLORREF stroke, float strokeAlpha,
                   float strokeWidth) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  if (target == nullptr || w <= 0 || h <= 0) return;
  if (auto brush = OwnedBrush(fill, 1.0f)) {
    const D2D1_ROUNDED_RECT box{{x, y, x + w, y + h}, radius, radius};
    target->FillRoundedRectangle(&box, brush.Get());
  }
  if (strokeWidth > 0 && strokeAlpha > 0) {
    auto brush = OwnedBrush(stroke, strokeAlpha);
    if (!brush) return;
    // Insetting by half a pixel puts a line one pixel wide on whole pixels: for x = 10 and w = 20
    // it runs along 10.5 and 29.5, covering 10 to 11 and 29 to 30, both inside the box.
    const D2D1_ROUNDED_RECT outline{{x + 0.5f, y + 0.5f, x + w - 0.5f, y + h - 0.5f}, radius, radius};
    target->DrawRoundedRectangle(&outline, brush.Get(), strokeWidth, nullptr);
  }
}

void FillGradientRoundRect(float x, float y, float w, float h, float radius, COLORREF top, COLORREF bottom,
                           float highlightAlpha) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  if (target == nullptr || w <= 0 || h <= 0) return;
  if (auto fill = VerticalGradient(target, y, h, ColorFromBgr(top, 1), ColorFromBgr(bottom, 1))) {
    const D2D1_ROUNDED_RECT box{{x, y, x + w, y + h}, radius, radius};
    target->FillRoundedRectangle(&box, fill.Get());
  }
  if (Theme().highContrast || highlightAlpha <= 0) return;
  // A thin white rim that fades from highlightAlpha at the top to 0.04 at the bottom, giving the
  // box a lit upper edge.
  if (auto highlight = VerticalGradient(target, y, h, {1, 1, 1, highlightAlpha}, {1, 1, 1, 0.04f})) {
    const D2D1_ROUNDED_RECT outline{{x + 0.5f, y + 0.5f, x + w - 0.5f, y + h - 0.5f}, radius, radius};
    target->DrawRoundedRectangle(&outline, highlight.Get(), 1.0f, nullptr);
  }
}

void DrawTextBox(const std::u16string& text, IDWriteTextFormat* format, float x, float y, float w, float h,
                 COLORREF colour, int alignment) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  IDWriteFactory* writeFactory = Drawing().writeFactory;
  if (text.empty() || format == nullptr || target == nullptr || writeFactory == nullptr || w <= 0 || h <= 0) return;
  ComPtr<IDWriteTextLayout> layout;
  if (FAILED(writeFactory->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format, w, h,
                                            layout.GetAddressOf()))) {
    return;
  }
  layout->SetTextAlignment(alignment == 1   ? DWRITE_TEXT_ALIGNMENT_TRAILING
                           : alignment == 2 ? DWRITE_TEXT_ALIGNMENT_CENTER
                                            : DWRITE_TEXT_ALIGNMENT_LEADING);
  layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  // Wrapping must be off for the ellipsis to work on a single line; otherwise long text would
  // break into further lines instead of being trimmed at the width.
  layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  ComPtr<IDWriteInlineObject> ellipsis;
  // Should the sign not be made, the pointer stays null and the text is trimmed without an
  // ellipsis.
  writeFactory->CreateEllipsisTrimmingSign(layout.Get(), ellipsis.GetAddressOf());
  const DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
  layout->SetTrimming(&trimming, ellipsis.Get());
  auto brush = OwnedBrush(colour, 1.0f);
  if (!brush) return;
  target->DrawTextLayout({x, y}, layout.Get(), brush.Get(), D2D1_DRAW_TEXT_OPTIONS_CLIP);
}

void DrawWrappedText(const std::u16string& text, IDWriteTextFormat* format, float x, float y, float w, float h,
                     COLORREF colour, float lineHeight, float baseline) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  IDWriteFactory* writeFactory = Drawing().writeFactory;
  if (text.empty() || format == nullptr || target == nullptr || writeFactory == nullptr || w <= 0 || h <= 0) return;
  ComPtr<IDWriteTextLayout> layout;
  if (FAILED(writeFactory->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format, w, h,
                                            layout.GetAddressOf()))) {
    return;
  }
  layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_LEADING);
  layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
  layout->SetWordWrapping(DWRITE_WORD_WRAPPING_WRAP);
  // With a line height of 20 and a baseline of 15, the third line's baseline lies 2 x 20 + 15 = 55
  // below y. At 0 the format's own spacing holds.
  if (lineHeight > 0) layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, lineHeight, baseline);
  auto brush = OwnedBrush(colour, 1.0f);
  if (!brush) return;
  target->DrawTextLayout({x, y}, layout.Get(), brush.Get(), D2D1_DRAW_TEXT_OPTIONS_CLIP);
}

// Needs only the DirectWrite factory, so widths can be measured before any target exists. The box
// of 2000 by 100 does not limit the result, because wrapping is switched off before the metrics
// are read.
float MeasureText(const std::u16string& text, IDWriteTextFormat* format) {
  IDWriteFactory* writeFactory = Drawing().writeFactory;
  if (text.empty() || format == nullptr || writeFactory == nullptr) return 0;
  ComPtr<IDWriteTextLayout> layout;
  if (FAILED(writeFactory->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format, 2000, 100,
                                            layout.GetAddressOf()))) {
    return 0;
  }
  layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  DWRITE_TEXT_METRICS metrics{};
  if (FAILED(layout->GetMetrics(&metrics))) return 0;
  return metrics.widthIncludingTrailingWhitespace;
}

// Builds a new style on each call. It comes from the factory and not from a target, so it suits
// whichever target is current.
ID2D1StrokeStyle* RoundStrokeStyle() {
  ID2D1Factory* factory = Drawing().factory;
  if (factory == nullptr) return nullptr;
  const D2D1_STROKE_STYLE_PROPERTIES properties{D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND,
                                                D2D1_LINE_JOIN_ROUND, 10.0f,
                                                D2D1_DASH_STYLE_SOLID, 0.0f};
  ID2D1StrokeStyle* style = nullptr;
  if (FAILED(factory->CreateStrokeStyle(properties, nullptr, 0, &style))) return nullptr;
  return style;
}

}  // namespace brindle
