// The kit's glyphs, stroked with round caps; lengths are DIP scaled with ScaleDipF.
#include <algorithm>
#include <cmath>

#include "panel/drawing/painters.h"
#include "platform/windows.h"

using Microsoft::WRL::ComPtr;

namespace brindle {
namespace {

float S(float x) { return ScaleDipF(x); }

// Y grows downwards, so angles run clockwise from three o'clock: with r = 10, -90 degrees gives
// (cx, cy - 10), the top of the circle.
D2D1_POINT_2F OnCircle(float cx, float cy, float r, float degrees) {
  const double radians = degrees * M_PI / 180;
  return {cx + r * static_cast<float>(std::cos(radians)), cy + r * static_cast<float>(std::sin(radians))};
}

// Hands back a path whose sink is already open, or an empty pointer when there is no factory or a
// step fails. The caller must end its figure and close the sink before drawing the path; the
// glyphs here draw only if Close succeeds.
ComPtr<ID2D1PathGeometry> OpenPath(ComPtr<ID2D1GeometrySink>& sink) {
  ComPtr<ID2D1PathGeometry> path;
  ID2D1Factory* factory = Drawing().factory;
  if (factory == nullptr || FAILED(factory->CreatePathGeometry(path.GetAddressOf())) ||
      FAILED(path->Open(sink.GetAddressOf()))) {
    return {};
  }
  return path;
}

}  // namespace

// Draws each pair of neighbours as a line of its own, so it is the round caps that fill the
// corners. They overlap there, so an alpha below 1 would show darker joints. A single point draws
// nothing.
void StrokePolyline(std::initializer_list<D2D1_POINT_2F> points, COLORREF colour, float width, float alpha) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  auto brush = OwnedBrush(colour, alpha);
  if (target == nullptr || !brush) return;
  auto style = OwnedRoundStroke();
  const D2D1_POINT_2F* previous = nullptr;
  for (const D2D1_POINT_2F& point : points) {
    if (previous != nullptr) target->DrawLine(*previous, point, brush.Get(), width, style.Get());
    previous = &point;
  }
}

void FillCircle(float cx, float cy, float r, COLORREF colour, float alpha) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  auto brush = OwnedBrush(colour, alpha);
  if (target == nullptr || !brush || r <= 0) return;
  const D2D1_ELLIPSE circle{{cx, cy}, r, r};
  target->FillEllipse(&circle, brush.Get());
}

// The short arm falls from the left to the low point, the long arm rises to the right. The minimum
// width is in pixels and is not scaled.
void DrawCheckGlyph(float cx, float cy, COLORREF colour) {
  StrokePolyline({{cx - S(4.6f), cy + S(0.3f)}, {cx - S(1.2f), cy + S(3.6f)}, {cx + S(5), cy - S(3.4f)}}, colour,
           std::max(1.55f, S(1.75f)));
}

// A diagonal shaft with its tip at the top right; the second stroke is the head, whose middle
// point is that tip. Its arms stop 0.15 e past the centre lines.
void DrawExternalLinkGlyph(float cx, float cy, COLORREF colour) {
  const float width = std::max(1.35f, S(1.5f));
  const float e = S(3.2f);
  StrokePolyline({{cx - e, cy + e}, {cx + e, cy - e}}, colour, width);
  StrokePolyline({{cx - 0.15f * e, cy - e}, {cx + e, cy - e}, {cx + e, cy + 0.15f * e}}, colour, width);
}

// Two pills lie side by side with a gap of 0.8 DIP, and a bar reaching 2.2 DIP each way from the
// centre joins them. Their radius is half their height of 5 DIP, which makes the ends round.
void DrawLinkGlyph(float cx, float cy, COLORREF colour) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  auto brush = OwnedBrush(colour, 1.0f);
  if (target == nullptr || !brush) return;
  auto style = OwnedRoundStroke();
  const float width = std::max(1.45f, S(1.6f));
  D2D1_MATRIX_3X2_F previous;
  target->GetTransform(&previous);
  // The tilt turns about the glyph's centre and is combined with the transform already in force,
  // so a caller's own transform still counts. The saved one must be set back at the end, or
  // everything drawn later would be tilted too.
  const D2D1_MATRIX_3X2_F rotated = D2D1::Multiply(D2D1::RotationMatrix(-45.0f, {cx, cy}), previous);
  target->SetTransform(&rotated);
  const float r = S(2.5f);
  const D2D1_ROUNDED_RECT left{{cx - S(6.4f), cy - S(2.5f), cx - S(0.4f), cy + S(2.5f)}, r, r};
  const D2D1_ROUNDED_RECT right{{cx + S(0.4f), cy - S(2.5f), cx + S(6.4f), cy + S(2.5f)}, r, r};
  target->DrawRoundedRectangle(&left, brush.Get(), width, style.Get());
  target->DrawRoundedRectangle(&right, brush.Get(), width, style.Get());
  target->DrawLine({cx - S(2.2f), cy}, {cx + S(2.2f), cy}, brush.Get(), width, style.Get());
  target->SetTransform(&previous);
}

// An open ring with its gap of 80 degrees on the right. The arc runs clockwise from 40 degrees
// through the bottom, left and top to -40, which is 280 degrees; being over 180, it needs the
// large-arc flag, as the small arc could not join these points clockwise.
void DrawRefreshGlyph(float cx, float cy, COLORREF colour) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  auto brush = OwnedBrush(colour, 1.0f);
  if (target == nullptr || !brush) return;
  auto style = OwnedRoundStroke();
  const float width = std::max(1.35f, S(1.5f));
  const float e = S(5.2f);
  const D2D1_POINT_2F start = OnCircle(cx, cy, e, 40);
  const D2D1_POINT_2F end = OnCircle(cx, cy, e, -40);
  ComPtr<ID2D1GeometrySink> sink;
  if (auto path = OpenPath(sink)) {
    sink->BeginFigure(start, D2D1_FIGURE_BEGIN_HOLLOW);
    const D2D1_ARC_SEGMENT arc{end, {e, e}, 0, D2D1_SWEEP_DIRECTION_CLOCKWISE, D2D1_ARC_SIZE_LARGE};
    sink->AddArc(&arc);
    sink->EndFigure(D2D1_FIGURE_END_OPEN);
    if (SUCCEEDED(sink->Close())) target->DrawGeometry(path.Get(), brush.Get(), width, style.Get());
  }
  const float arm = S(2.7f);
  // At the arc's end the clockwise motion heads towards 50 degrees, so straight back is -130. The
  // arms lie 45 degrees to either side of that, at -175 and -85.
  for (float degrees : {-175.0f, -85.0f}) {
    target->DrawLine(end, OnCircle(end.x, end.y, arm, degrees), brush.Get(), width, style.Get());
  }
}

// An upward arrow on a disc, its lengths fractions of r and its line width from the scale. With r
// = 10 the head's arms go 3.6 sideways and 3.6 down from the tip, so they slope at 45 degrees.
void DrawUpdateBadge(float cx, float cy, float r, COLORREF fill, COLORREF glyph) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  if (target == nullptr) return;
  FillCircle(cx, cy, r, fill);
  const float width = std::max(1.4f, S(1.6f));
  StrokePolyline({{cx, cy + 0.44f * r}, {cx, cy - 0.44f * r}}, glyph, width);
  StrokePolyline({{cx - 0.36f * r, cy - 0.08f * r}, {cx, cy - 0.44f * r}, {cx + 0.36f * r, cy - 0.08f * r}}, glyph, width);
}

// Lays a faint full ring first and strokes the arc over it. Without a known progress the arc has a
// fixed length and `angle` turns it, so the caller animates by passing a new angle for each frame.
void DrawProgressRing(float cx, float cy, float r, bool determinate, float progress, float angle, COLORREF track,
                      COLORREF arc) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  if (target == nullptr) return;
  const float width = std::max(1.8f, S(2));
  auto style = OwnedRoundStroke();
  if (auto brush = OwnedBrush(track, Theme().dark ? 0.28f : 0.2f)) {
    const D2D1_ELLIPSE circle{{cx, cy}, r, r};
    target->DrawEllipse(&circle, brush.Get(), width, style.Get());
  }
  // Progress is held to at least 0.04, so even 0 shows an arc of 14.4 degrees. Both kinds measure
  // from the top: -90 degrees is twelve o'clock.
  const float sweep = determinate ? std::clamp(progress, 0.04f, 1.0f) * 360.0f : 100.0f;
  const float from = determinate ? -90.0f : angle - 90.0f;
  // Chords of at most 10 degrees stand in for the curve: half progress is 180 degrees and 18
  // chords, while the smallest arc still gets 8. They also cope with a full turn, where start and
  // end coincide.
  const int segments = std::max(8, static_cast<int>(std::ceil(sweep / 10)));
  auto brush = OwnedBrush(arc, 1.0f);
  if (!brush) return;
  ComPtr<ID2D1GeometrySink> sink;
  auto path = OpenPath(sink);
  if (!path) return;
  sink->BeginFigure(OnCircle(cx, cy, r, from), D2D1_FIGURE_BEGIN_HOLLOW);
  for (int i = 1; i <= segments; ++i) sink->AddLine(OnCircle(cx, cy, r, from + sweep * i / segments));
  sink->EndFigure(D2D1_FIGURE_END_OPEN);
  if (SUCCEEDED(sink->Close())) target->DrawGeometry(path.Get(), brush.Get(), width, style.Get());
}

void DrawCheckbox(float x, float y, float size, bool checked, bool hover, bool enabled) {
  const float radius = S(4.5f);
  if (!checked) {
    const COLORREF outline = hover ? Palette(PaletteRole::Accent) : Theme().dark ? RGB(0x4E, 0x4E, 0x54) : RGB(0xCE, 0xD2, 0xDA);
    FillRoundRect(x, y, size, size, radius, Palette(PaletteRole::Surface), outline, 1.0f, 1.2f);
    return;
  }
  if (enabled) {
    FillGradientRoundRect(x, y, size, size, radius, hover ? RGB(0x30, 0x78, 0xF2) : RGB(0x2D, 0x75, 0xF0),
                          hover ? RGB(0x42, 0x8A, 0xFC) : RGB(0x3A, 0x82, 0xF6), 0.14f);
  } else {
    FillRoundRect(x, y, size, size, radius, Palette(PaletteRole::TextMuted), 0, 0, 0);
  }
  // The tick's corners are fractions of the box, so it follows `size`: for 20 they are (4.8,
  // 10.4), (8.6, 14.4) and (15.4, 6).
  StrokePolyline({{x + 0.24f * size, y + 0.52f * size}, {x + 0.43f * size, y + 0.72f * size}, {x + 0.77f * size, y + 0.30f * size}},
           Palette(PaletteRole::OnAccent), std::max(1.5f, S(1.7f)));
}

// `position` is how far the switch is on, so values in between animate both the knob and the track
// colour. A disabled track has one colour, and only the knob still shows the state.
void DrawToggleSwitch(float x, float y, float w, float h, float position, bool hover, bool enabled) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  if (target == nullptr || w <= 0 || h <= 0) return;
  position = std::clamp(position, 0.0f, 1.0f);
  const COLORREF off = Theme().dark ? RGB(0x42, 0x48, 0x54) : RGB(0xD4, 0xD8, 0xE0);
  const COLORREF on = hover ? Palette(PaletteRole::AccentHover) : Palette(PaletteRole::Accent);
  const COLORREF fill = enabled ? BlendColor(position, off, on) : Palette(PaletteRole::Border);
  const bool outlined = hover && enabled;
  FillRoundRect(x, y, w, h, h / 2, fill, Palette(PaletteRole::Accent), outlined ? 0.5f : 0.0f, outlined ? 1.0f : 0.0f);
  const float margin = S(2.2f);
  const float diameter = h - 2 * margin;
  if (auto white = OwnedBrush(RGB(255, 255, 255), 1.0f); white && diameter > 0) {
    // The knob and its two margins add up to h, so its travel is w - h. At scale 1 with w = 40 and
    // h = 22, the left edge moves from 2.2 to 20.2, and the 17.6 wide knob then ends 2.2 short of
    // the right edge.
    const float left = x + margin + position * (w - h);
    const D2D1_ELLIPSE knob{{left + diameter / 2, y + margin + diameter / 2}, diameter / 2, diameter / 2};
    target->FillEllipse(&knob, white.Get());
  }
}

// The picture is drawn in units of 1/36 of the tile's width, so it grows with the tile and not
// with the DIP scale. A missing brush leaves the bare tile.
void DrawDeviceTile(float x, float y, float w, float h, float radius, bool greenTint, bool desktop) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  if (target == nullptr || w <= 0 || h <= 0) return;
  const bool highContrast = Theme().highContrast;
  // The corner radius is at least 0.27 of the width: a tile 36 wide gets 9.72 even if 8 was
  // passed. Only high contrast adds an outline.
  FillRoundRect(x, y, w, h, std::max(radius, 0.27f * w),
                Palette(greenTint ? PaletteRole::SuccessTint : PaletteRole::AccentTint), Palette(PaletteRole::Text),
                highContrast ? 1.0f : 0.0f, highContrast ? 1.0f : 0.0f);
  const COLORREF colour = Palette(greenTint ? PaletteRole::Success : PaletteRole::Accent);
  auto stroke = OwnedBrush(colour, 1.0f);
  auto screenFill = OwnedBrush(colour, Theme().dark ? 0.24f : 0.2f);
  if (!stroke || !screenFill) return;
  auto style = OwnedRoundStroke();
  const float u = w / 36;
  const float width = std::max(1.45f, 1.65f * u);
  const float cx = x + w / 2;
  const float cy = y + h / 2;
  if (desktop) {
    const D2D1_ROUNDED_RECT screen{{cx - 7.4f * u, cy - 5.9f * u, cx + 7.4f * u, cy + 2.9f * u}, 1.8f * u, 1.8f * u};
    target->FillRoundedRectangle(&screen, screenFill.Get());
    target->DrawRoundedRectangle(&screen, stroke.Get(), width, style.Get());
    const float below = screen.rect.bottom;
    target->DrawLine({cx, below + 0.3f * u}, {cx, below + 3.1f * u}, stroke.Get(), width, style.Get());
    target->DrawLine({cx - 4.4f * u, below + 3.2f * u}, {cx + 4.4f * u, below + 3.2f * u}, stroke.Get(), width,
                     style.Get());
    return;
  }
  const D2D1_ROUNDED_RECT screen{{cx - 6.8f * u, cy - 4.9f * u, cx + 6.8f * u, cy + 4.2f * u}, 1.7f * u, 1.7f * u};
  target->FillRoundedRectangle(&screen, screenFill.Get());
  target->DrawRoundedRectangle(&screen, stroke.Get(), width, style.Get());
  const float e = std::max(1.8f, 2 * u);
  // The base starts 0.35 of its thickness above the screen's lower edge, so that no gap opens
  // between them.
  const float top = screen.rect.bottom - 0.35f * e;
  const D2D1_ROUNDED_RECT base{{cx - 9.4f * u, top, cx + 9.4f * u, top + e}, e / 2, e / 2};
  target->FillRoundedRectangle(&base, stroke.Get());
}

// Here w and h only size the background and place the centre; the monitor has fixed DIP lengths,
// so a larger badge does not enlarge it.
void DrawAppBadge(float x, float y, float w, float h) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  if (target == nullptr || w <= 0 || h <= 0) return;
  FillGradientRoundRect(x, y, w, h, S(7), RGB(0x2C, 0x72, 0xEE), RGB(0x3C, 0x84, 0xF6), 0.16f);
  auto brush = OwnedBrush(Palette(PaletteRole::OnAccent), 1.0f);
  if (!brush) return;
  auto style = OwnedRoundStroke();
  const float width = std::max(1.4f, S(1.55f));
  const float cx = x + w / 2;
  const float cy = y + h / 2;
  const D2D1_ROUNDED_RECT screen{{cx - S(6.2f), cy - S(5), cx + S(6.2f), cy + S(3.2f)}, S(1.6f), S(1.6f)};
  target->DrawRoundedRectangle(&screen, brush.Get(), width, style.Get());
  target->DrawLine({cx, cy + S(3.4f)}, {cx, cy + S(5.7f)}, brush.Get(), width, style.Get());
  target->DrawLine({cx - S(3.4f), cy + S(5.7f)}, {cx + S(3.4f), cy + S(5.7f)}, brush.Get(), width, style.Get());
}

}  // namespace brindle
