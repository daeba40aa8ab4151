// The shape, text, shadow and glyph painters the panel and its popups combine. All draw on
// CurrentRenderTarget in pixels; a rectangle is x, y, width, height and nothing is drawn for a
// non-positive width or height. A resource that cannot be made drops only its element.
#pragma once

#include <initializer_list>
#include <string>

#include "panel/drawing/drawing_resources.h"
#include "platform/wrl/client.h"

namespace brindle {

// MakeSolidBrush's brush with an owner; empty when it could not be made.
inline Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> OwnedBrush(COLORREF colour, float alpha) {
  Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush;
  *brush.GetAddressOf() = MakeSolidBrush(colour, alpha);
  return brush;
}

void FillRoundRect(float x, float y, float w, float h, float radius, COLORREF fill, COLORREF stroke,
                   float strokeAlpha, float strokeWidth);
void FillGradientRoundRect(float x, float y, float w, float h, float radius, COLORREF top, COLORREF bottom,
                           float highlightAlpha);
// Alignment 0 leading, 1 trailing, 2 centre; vertically centred, one line, ellipsis, clipped.
void DrawTextBox(const std::u16string& text, IDWriteTextFormat* format, float x, float y, float w, float h,
                 COLORREF colour, int alignment);
// Wrapped at word ends within w, from the top-left corner, clipped to h; with a line height above
// 0, every line is that high with its baseline `baseline` below its top (uniform spacing).
void DrawWrappedText(const std::u16string& text, IDWriteTextFormat* format, float x, float y, float w, float h,
                     COLORREF colour, float lineHeight = 0, float baseline = 0);
// Width including trailing white space of an unwrapped layout; 0 for empty text or a failure.
float MeasureText(const std::u16string& text, IDWriteTextFormat* format);
// Round caps and join, miter limit 10; the caller releases. Null on failure.
ID2D1StrokeStyle* RoundStrokeStyle();
// RoundStrokeStyle's style with an owner; empty when it could not be made.
inline Microsoft::WRL::ComPtr<ID2D1StrokeStyle> OwnedRoundStroke() {
  Microsoft::WRL::ComPtr<ID2D1StrokeStyle> style;
  *style.GetAddressOf() = RoundStrokeStyle();
  return style;
}
// Lines through the points, stroked with RoundStrokeStyle.
void StrokePolyline(std::initializer_list<D2D1_POINT_2F> points, COLORREF colour, float width, float alpha = 1.0f);
void FillCircle(float cx, float cy, float r, COLORREF colour, float alpha = 1.0f);

// One coverage pass of the shadow blur: rows of `from` into `to`, then columns of `to` back.
void BoxBlurPass(float* grid, float* scratch, int side, int k);
// A premultiplied shadow bitmap on the panel target; null without a target or with blur <= 0.
ID2D1Bitmap* MakeShadowBitmap(int radius, int blur, COLORREF colour, float alpha);
void RebuildShadowCache();
void DrawShadow(ID2D1Bitmap* bitmap, float x, float y, float w, float h, float radius, float blur, float offsetY);
ID2D1Bitmap* Shadow(ShadowId id);

void DrawCheckGlyph(float cx, float cy, COLORREF colour);
void DrawExternalLinkGlyph(float cx, float cy, COLORREF colour);
void DrawLinkGlyph(float cx, float cy, COLORREF colour);
void DrawRefreshGlyph(float cx, float cy, COLORREF colour);
void DrawUpdateBadge(float cx, float cy, float r, COLORREF fill, COLORREF glyph);
void DrawProgressRing(float cx, float cy, float r, bool determinate, float progress, float angle, COLORREF track,
                      COLORREF arc);
void DrawCheckbox(float x, float y, float size, bool checked, bool hover, bool enabled);
void DrawToggleSwitch(float x, float y, float w, float h, float position, bool hover, bool enabled);
void DrawDeviceTile(float x, float y, float w, float h, float radius, bool greenTint, bool desktop);
void DrawAppBadge(float x, float y, float w, float h);

}  // namespace brindle
