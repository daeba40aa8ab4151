/*
 * Paints the popups' buttons from a DRAWITEMSTRUCT. Its state bits tell pressed, disabled and
 * focused, while hover comes from HotPopupButton. Both painters settle the caption and state
 * first, draw the face through DrawBuffered, and then put the focus rectangle directly on the
 * item's DC. That order matters, because the buffer's copy would cover a rectangle drawn earlier.
 */
#include "panel/popups/popup_buttons.h"

#include <string>

#include "panel/drawing/drawing_resources.h"
#include "panel/drawing/painters.h"
#include "panel/popups/hover_button.h"
#include "panel/popups/popup_canvas.h"
#include "panel/popups/popup_window.h"

namespace brindle {
namespace {

// ODS_NOFOCUSRECT is set while Windows hides keyboard cues, so a focused button can still go
// without the rectangle. DrawFocusRect inverts pixels by XOR: drawing it twice in the same place
// would erase it.
void FocusRectangle(const DRAWITEMSTRUCT& item) {
  if ((item.itemState & ODS_FOCUS) == 0 || (item.itemState & ODS_NOFOCUSRECT) != 0) return;
  RECT focus = item.rcItem;
  InflateRect(&focus, -ScaleDip(4), -ScaleDip(4));
  DrawFocusRect(item.hDC, &focus);
}

}  // namespace

void DrawAccentButton(const DRAWITEMSTRUCT& item) {
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool hot = HotPopupButton() == item.hwndItem;
  const std::u16string caption = WindowTextOf(item.hwndItem);
  DrawBuffered(item.hDC, item.rcItem, [&](float width, float height) {
    {
      // The rounded face leaves the four corners uncovered, and this clear gives them the popup's
      // surface colour.
      const D2D1_COLOR_F surface = ColorFromBgr(Palette(PaletteRole::Surface), 1.0f);
      CurrentRenderTarget()->Clear(&surface);
    }
    // Pressed is tested before hot because a button held down by the mouse is normally under the
    // pointer as well.
    if (pressed) {
      FillGradientRoundRect(0, 0, width, height, ScaleDipF(8), RGB(0x20, 0x60, 0xD4), RGB(0x28, 0x6A, 0xE0), 0.08f);
    } else if (hot) {
      FillGradientRoundRect(0, 0, width, height, ScaleDipF(8), RGB(0x30, 0x78, 0xF2), RGB(0x42, 0x8A, 0xFC), 0.16f);
    } else {
      FillGradientRoundRect(0, 0, width, height, ScaleDipF(8), RGB(0x2D, 0x75, 0xF0), RGB(0x3A, 0x82, 0xF6), 0.16f);
    }
    DrawTextBox(caption, TextFormat(TextFormatId::FontBodySemibold), 0, 0, width, height,
                Palette(PaletteRole::OnAccent), 2);
  });
  FocusRectangle(item);
}

void DrawPlainPopupButton(const DRAWITEMSTRUCT& item, bool accentCaption) {
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool hot = HotPopupButton() == item.hwndItem;
  const std::u16string caption = WindowTextOf(item.hwndItem);
  // Disabled wins over pressed, and pressed over hot. A disabled button under the pointer
  // therefore keeps the Background fill and the Border stroke, while an enabled one gets
  // ControlHover and a TextMuted stroke.
  const COLORREF fill = disabled  ? Palette(PaletteRole::Background)
                        : pressed ? Palette(PaletteRole::AccentTint)
                        : hot     ? Palette(PaletteRole::ControlHover)
                                  : Palette(PaletteRole::Background);
  const COLORREF stroke = hot && !disabled ? Palette(PaletteRole::TextMuted) : Palette(PaletteRole::Border);
  // Disabled overrides accentCaption too.
  const COLORREF text = disabled         ? Palette(PaletteRole::TextMuted)
                        : accentCaption  ? Palette(PaletteRole::OnAccent)
                                         : Palette(PaletteRole::Text);
  DrawBuffered(item.hDC, item.rcItem, [&](float width, float height) {
    {
      const D2D1_COLOR_F surface = ColorFromBgr(Palette(PaletteRole::Surface), 1.0f);
      CurrentRenderTarget()->Clear(&surface);
    }
    FillRoundRect(0, 0, width, height, ScaleDipF(8), fill, stroke, 1.0f, 1.0f);
    DrawTextBox(caption, TextFormat(TextFormatId::FontBodySemibold), 0, 0, width, height, text, 2);
  });
  FocusRectangle(item);
}

}  // namespace brindle
