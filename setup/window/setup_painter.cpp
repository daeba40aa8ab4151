// The window's picture, by state: header, card and what the card holds.
#include "setup/window/setup_painter.h"

#include <algorithm>

#include "panel/drawing/painters.h"
#include "panel/popups/popup_canvas.h"
#include "setup/setup_options.h"
#include "setup/window/setup_resources.h"
#include "setup/window/setup_strings.h"
#include "setup/window/setup_theme.h"
#include "setup/window/setup_window_state.h"

namespace brindle {
namespace {

float S(float x) { return ScaleDipF(x); }

// The half-pixel inset puts the one-pixel stroke on pixel centres: for a width of 480 it runs from
// 0.5 to 479.5 and fills columns 0 and 479 instead of blurring over two.
void DrawFrame(float width, float height, const SetupTheme& theme) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  auto brush = OwnedBrush(theme[SetupColour::Border], theme.dark ? 0.85f : 1.0f);
  if (target == nullptr || !brush) return;
  const D2D1_RECT_F frame{0.5f, 0.5f, width - 0.5f, height - 0.5f};
  target->DrawRectangle(&frame, brush.Get(), 1.0f, nullptr);
}

void DrawDivider(float x1, float x2, float y, COLORREF colour, float alpha) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  auto brush = OwnedBrush(colour, alpha);
  if (target == nullptr || !brush) return;
  target->DrawLine({x1, y + 0.5f}, {x2, y + 0.5f}, brush.Get(), S(1), nullptr);
}

// The busy screen's track with its accent bar over the first 65 %: a fixed picture, as the
// install reports no progress.
void DrawProgressTrack(float width, const SetupTheme& theme) {
  // At scale 1 and a width of 480 the track is 336 wide and the accent bar covers 218.4 of it.
  const float x = S(72), y = S(184), w = width - S(144), h = S(5);
  FillRoundRect(x, y, w, h, S(2.5f), theme[SetupColour::Border], 0, 0, 0);
  FillRoundRect(x, y, w * 0.65f, h, S(2.5f), theme[SetupColour::Accent], 0, 0, 0);
}

// Draws what lies in the card beside or in place of the child controls. The coordinates are
// written out here and again in PlaceSetupControls, so a change to a row in one needs the matching
// change in the other.
void DrawCardContents(float width, const SetupTheme& theme) {
  const SetupWindowState& window = SetupWindow();
  const bool uninstall = IsUninstallMode();
  const std::u16string& folder = CurrentSetupOptions().installDir;
  switch (window.state) {
    case SetupState::Ready:
      if (uninstall) {
        DrawTextBox(folder, SetupTextFormat(SetupFont::Folder), S(48), S(160), width - S(96), S(22),
                    theme[SetupColour::SecondaryText], 0);
      } else {
        DrawDivider(S(48), width - S(48), S(195), theme[SetupColour::Border], theme.dark ? 0.55f : 0.8f);
        // The text stops short of the change-folder button: at scale 1 and a width of 480 it runs
        // from 48 to 354, and the button starts at 364.
        DrawTextBox(folder, SetupTextFormat(SetupFont::Folder), S(48), S(207), width - S(174), S(20),
                    theme[SetupColour::SecondaryText], 0);
      }
      break;
    case SetupState::Busy:
      DrawTextBox(GetSetupString(uninstall ? 70 : 64), SetupTextFormat(SetupFont::Status), S(48), S(148), width - S(96),
                  S(24), theme[SetupColour::Text], 2);
      DrawProgressTrack(width, theme);
      break;
    case SetupState::Done:
      DrawTextBox(GetSetupString(uninstall ? 71 : 65), SetupTextFormat(SetupFont::Status), S(48), S(158), width - S(96),
                  S(26), theme[SetupColour::Success], 2);
      break;
    case SetupState::Failed:
      // The stored error is drawn as it is, not looked up by id, so a language switch does not
      // translate it.
      DrawTextBox(window.errorText, SetupTextFormat(SetupFont::Toggle), S(48), S(158), width - S(96), S(26),
                  theme[SetupColour::Warning], 2);
      break;
  }
}

}  // namespace

// Paints from back to front, each step over the one before: background, frame, logo and header,
// card, then the card's contents. It runs as the callback of DrawBuffered, so it takes its sizes
// as arguments and its target from CurrentRenderTarget.
void DrawSetupClient(float width, float height) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  if (target == nullptr) return;
  const SetupTheme& theme = CurrentSetupTheme();
  const bool uninstall = IsUninstallMode();
  const D2D1_COLOR_F background = ColorFromBgr(theme[SetupColour::Background], 1.0f);
  // Covers the whole target, which is what lets the window answer WM_ERASEBKGND without erasing.
  target->Clear(&background);
  DrawFrame(width, height, theme);
  DrawSetupLogo(S(28), S(28), S(44), S(44));
  DrawTextBox(uninstall ? GetSetupString(67) : std::u16string(u"Brindle"), SetupTextFormat(SetupFont::Title), S(86),
              S(27), width - S(144), S(24), theme[SetupColour::Text], 0);
  const std::u16string subtitle =
      uninstall ? GetSetupString(68) : GetSetupString(58) + u"  \u00B7  v" + CurrentSetupOptions().setupVersion;
  DrawTextBox(subtitle, SetupTextFormat(SetupFont::Subtitle), S(86), S(53), width - S(116), S(20),
              theme[SetupColour::SecondaryText], 0);
  // At scale 1 the card reaches from y 100 to 244, enclosing both toggles and the folder row,
  // whose button ends at 228. The privacy link and the main button are placed from the bottom
  // edge, below it.
  FillRoundRect(S(28), S(100), width - S(56), S(144), S(14), theme[SetupColour::Surface], theme[SetupColour::Border],
                theme.dark ? 0.75f : 1.0f, S(1));
  DrawCardContents(width, theme);
}

// BeginPaint and EndPaint must stay paired on every path: BeginPaint validates the update region,
// and without that Windows would keep sending WM_PAINT.
void PaintSetupWindow(HWND window) {
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  // An empty client area is raised to 1 x 1, so the buffered drawing is never asked for a bitmap
  // without pixels.
  client.right = std::max<LONG>(client.right, 1);
  client.bottom = std::max<LONG>(client.bottom, 1);
  DrawBuffered(dc, client, DrawSetupClient);
  EndPaint(window, &paint);
}

void DrawSetupLogo(float x, float y, float w, float h) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  if (target == nullptr || w <= 0 || h <= 0) return;
  FillGradientRoundRect(x, y, w, h, S(10), RGB(0x3C, 0x84, 0xF6), RGB(0x2C, 0x72, 0xEE), 0);
  // The monitor is built around the box's centre with offsets in scaled units, not as fractions of
  // w and h. A larger box therefore gets a larger square but the same monitor, 18 units wide.
  const float cx = x + w / 2, cy = y + h / 2;
  // The lower limit of 1.6 pixels takes effect only at scales below about 0.84.
  const float stroke = std::max(S(1.9f), 1.6f);
  auto white = OwnedBrush(RGB(255, 255, 255), 1.0f);
  const auto round = OwnedRoundStroke();
  if (white) {
    const D2D1_ROUNDED_RECT screen{{cx - S(9), cy - S(7.2f), cx + S(9), cy + S(4.5f)}, S(2), S(2)};
    target->DrawRoundedRectangle(&screen, white.Get(), stroke, round.Get());
  }
  // The stand: a short stem from just under the screen, then the foot across its lower end.
  StrokePolyline({{cx, cy + S(4.8f)}, {cx, cy + S(8.2f)}}, RGB(255, 255, 255), stroke);
  StrokePolyline({{cx - S(5), cy + S(8.2f)}, {cx + S(5), cy + S(8.2f)}}, RGB(255, 255, 255), stroke);
}

// Size is in pixels, already scaled by the caller, while the corner radius and the border are
// scaled here.
void DrawSetupCheckbox(float x, float y, float size, bool checked, bool hovered) {
  const SetupTheme& theme = CurrentSetupTheme();
  const float radius = S(4.5f);
  if (!checked) {
    // Hover wins over the theme's own border colour.
    const COLORREF border = hovered      ? theme[SetupColour::Accent]
                            : theme.dark ? RGB(0x4E, 0x4E, 0x54)
                                         : RGB(0xCE, 0xD2, 0xDA);
    FillRoundRect(x, y, size, size, radius, theme[SetupColour::Surface], border, 1.0f, S(1.2f));
    return;
  }
  FillGradientRoundRect(x, y, size, size, radius, hovered ? RGB(0x42, 0x8A, 0xFC) : RGB(0x3A, 0x82, 0xF6),
                        hovered ? RGB(0x30, 0x78, 0xF2) : RGB(0x2D, 0x75, 0xF0), 0);
  // The tick's three points are fractions of the box, so it grows with it: for a size of 16 they
  // are (3.84, 8.32), (6.88, 11.52) and (12.32, 4.8) from the corner.
  StrokePolyline({{x + 0.24f * size, y + 0.52f * size},
                  {x + 0.43f * size, y + 0.72f * size},
                  {x + 0.77f * size, y + 0.30f * size}},
                 RGB(255, 255, 255), std::max(S(1.7f), 1.5f));
}

}  // namespace brindle
