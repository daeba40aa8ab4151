// The owner-drawn controls: close cross, language globe, the two toggles, the folder and privacy
// links and the main button, each by hover, press and enabling.
#include <algorithm>
#include <string>

#include "panel/drawing/painters.h"
#include "panel/popups/hover_button.h"
#include "panel/popups/popup_canvas.h"
#include "panel/popups/popup_window.h"
#include "setup/window/setup_layout.h"
#include "setup/window/setup_painter.h"
#include "setup/window/setup_resources.h"
#include "setup/window/setup_theme.h"
#include "setup/window/setup_window_state.h"

namespace brindle {
namespace {

float S(float x) { return ScaleDipF(x); }

// The states that decide a control's colours, gathered once per paint in DrawSetupControl and
// passed to the drawing functions.
struct ItemLook {
  bool hovered;
  bool pressed;
  bool disabled;
};

// Each control starts by covering its whole area with the colour it is given, so the corners
// outside a rounded shape show that colour.
void Clear(COLORREF colour) {
  const D2D1_COLOR_F fill = ColorFromBgr(colour, 1.0f);
  CurrentRenderTarget()->Clear(&fill);
}

void DrawClose(float w, float h, const ItemLook& look, const SetupTheme& theme) {
  Clear(theme[SetupColour::Background]);
  COLORREF cross = theme[SetupColour::SecondaryText];
  if (look.hovered || look.pressed) {
    // Press is tested before hover, as a button held down is normally under the pointer too. The
    // plate is inset by one pixel on each side.
    FillRoundRect(1, 1, w - 2, h - 2, S(6), look.pressed ? RGB(0xC4, 0x2B, 0x28) : RGB(0xE0, 0x3E, 0x3A), 0, 0, 0);
    cross = RGB(255, 255, 255);
  }
  // Both strokes run through the centre and reach e to each side, so the cross is 8.4 units wide
  // and high before scaling.
  const float cx = w / 2, cy = h / 2, e = S(4.2f), width = S(1.3f);
  StrokePolyline({{cx - e, cy - e}, {cx + e, cy + e}}, cross, width);
  StrokePolyline({{cx - e, cy + e}, {cx + e, cy - e}}, cross, width);
}

void DrawGlobe(float w, float h, const ItemLook& look, const SetupTheme& theme) {
  Clear(theme[SetupColour::Background]);
  COLORREF colour = theme[SetupColour::SecondaryText];
  if (look.hovered || look.pressed) {
    FillRoundRect(1, 1, w - 2, h - 2, S(6),
                  look.pressed ? theme[SetupColour::AccentTint] : theme[SetupColour::SubtleSurface], 0, 0, 0);
    colour = theme[SetupColour::Text];
  }
  ID2D1RenderTarget* target = CurrentRenderTarget();
  auto brush = OwnedBrush(colour, 1.0f);
  const auto round = OwnedRoundStroke();
  // Without a brush the globe is left out, but the background and the hover plate are already
  // drawn.
  if (!brush) return;
  // The line scales with the display but does not get thinner than 1.1 pixels: at a scale of 1 it
  // is 1.15, while at 0.9 the scaled 1.035 is raised to 1.1.
  const float cx = w / 2, cy = h / 2, r = S(6.2f), stroke = std::max(S(1.15f), 1.1f);
  const D2D1_ELLIPSE outline{{cx, cy}, r, r};
  const D2D1_ELLIPSE meridian{{cx, cy}, 0.48f * r, r};
  target->DrawEllipse(&outline, brush.Get(), stroke, round.Get());
  target->DrawEllipse(&meridian, brush.Get(), stroke, round.Get());
  StrokePolyline({{cx - r, cy}, {cx + r, cy}}, colour, stroke);
  // The two parallels lie 0.48 r above and below the equator. The circle's half width there is
  // sqrt(1 - 0.48 * 0.48) = 0.877 r, so lines of 0.84 r end just inside the outline.
  for (const float dy : {-0.48f * r, 0.48f * r}) {
    StrokePolyline({{cx - 0.84f * r, cy + dy}, {cx + 0.84f * r, cy + dy}}, colour, stroke);
  }
}

void DrawToggle(const std::u16string& label, bool checked, float w, float h, const ItemLook& look,
                const SetupTheme& theme) {
  Clear(theme[SetupColour::Surface]);
  const float box = S(16);
  DrawSetupCheckbox(S(1), (h - box) / 2, box, checked, look.hovered);
  // The box ends at 17 units and the label starts at 26, which leaves a gap of 9. A width of w -
  // 28 units stops the text 2 units before the right edge.
  DrawTextBox(label, SetupTextFormat(SetupFont::Toggle), S(26), 0, w - S(28), h, theme[SetupColour::Text], 0);
}

void DrawMainButton(const std::u16string& caption, float w, float h, const ItemLook& look, const SetupTheme& theme) {
  Clear(theme[SetupColour::Background]);
  IDWriteTextFormat* font = SetupTextFormat(SetupFont::Status);
  // The disabled look returns early, so hover and press cannot change it.
  if (look.disabled) {
    FillRoundRect(0, 0, w, h, S(9), theme[SetupColour::Surface], theme[SetupColour::Border], 1.0f, 1.0f);
    DrawTextBox(caption, font, 0, 0, w, h, theme[SetupColour::SecondaryText], 2);
    return;
  }
  // Press wins over hover here and in both gradient colours below; the two ends must follow the
  // same order or the gradient would mix two states.
  const bool hovered = look.hovered && !look.pressed;
  const COLORREF top = look.pressed ? RGB(0x28, 0x6A, 0xE0) : hovered ? RGB(0x42, 0x8A, 0xFC) : RGB(0x3A, 0x82, 0xF6);
  const COLORREF bottom = look.pressed ? RGB(0x20, 0x60, 0xD4)
                          : hovered    ? RGB(0x30, 0x78, 0xF2)
                                       : RGB(0x2D, 0x75, 0xF0);
  FillGradientRoundRect(0, 0, w, h, S(9), top, bottom, 0);
  DrawTextBox(caption, font, 0, 0, w, h, theme[SetupColour::OnAccent], 2);
}

}  // namespace

// Paints one owner-drawn button, chosen by its control id. Press and disabling come from the
// item's state, but hover is not part of what a button reports there and is taken from
// HotPopupButton. The null check keeps an item without a window from matching when no button is
// hot.
void DrawSetupControl(const DRAWITEMSTRUCT& item) {
  const ItemLook look{item.hwndItem != nullptr && HotPopupButton() == item.hwndItem,
                      (item.itemState & ODS_SELECTED) != 0, (item.itemState & ODS_DISABLED) != 0};
  const SetupTheme& theme = CurrentSetupTheme();
  const SetupWindowState& window = SetupWindow();
  const std::u16string caption = WindowTextOf(item.hwndItem);
  const int id = static_cast<int>(item.CtlID);
  // The drawing functions use CurrentRenderTarget without testing it for null, so they are called
  // only from inside this callback.
  DrawBuffered(item.hDC, item.rcItem, [&](float w, float h) {
    switch (id) {
      case kSetupCloseButton:
        DrawClose(w, h, look, theme);
        break;
      case kSetupLanguageButton:
        DrawGlobe(w, h, look, theme);
        break;
      case kSetupRemoteUnlockToggle:
        // The toggles' marks come from the window state, because an owner-drawn button keeps no
        // check state of its own. A click therefore has to change that state before the repaint.
        DrawToggle(caption, window.remoteUnlockChoice, w, h, look, theme);
        break;
      case kSetupDesktopShortcutToggle:
        DrawToggle(caption, window.desktopShortcutChoice, w, h, look, theme);
        break;
      case kSetupChangeFolderButton:
        Clear(theme[SetupColour::Surface]);
        DrawTextBox(caption, SetupTextFormat(SetupFont::Link), 0, 0, w, h,
                    look.hovered ? theme[SetupColour::Accent] : theme[SetupColour::SecondaryText], 1);
        break;
      case kSetupPrivacyLink:
        Clear(theme[SetupColour::Background]);
        DrawTextBox(caption, SetupTextFormat(SetupFont::Link), 0, 0, w, h,
                    look.hovered ? theme[SetupColour::Text] : theme[SetupColour::SecondaryText], 0);
        break;
      case kSetupMainButton:
        DrawMainButton(caption, w, h, look, theme);
        break;
      // An unknown id draws nothing, not even a background, so a new control needs its own case
      // here.
      default:
        break;
    }
  });
}

}  // namespace brindle
