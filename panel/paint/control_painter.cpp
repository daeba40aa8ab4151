// Every control's look in its states: normal, hovered, pressed, disabled, focused, copied, busy.
#include <algorithm>

#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/drawing/painters.h"
#include "panel/paint/panel_paint.h"
#include "panel/panel_state.h"
#include "panel/rows/device_rows.h"
#include "platform/user32/winuser_client_area.h"

namespace brindle {
namespace {

float S(float x) { return ScaleDipF(x); }

// What a body painter needs to know, built afresh by DrawPanelControl from the control's rectangle
// and the panel state. There hovered is set only for an enabled control and pressed only together
// with hovered, so a button held down while another control is hovered is not painted as pressed.
struct ControlState {
  float w;
  float h;
  bool hovered;
  bool pressed;
  bool enabled;
};

// Fill of the primary button; DrawPrimaryButton picks one of the four below.
struct Gradient {
  COLORREF top;
  COLORREF bottom;
};
constexpr Gradient kNormal{RGB(0x2D, 0x75, 0xF0), RGB(0x3A, 0x82, 0xF6)};
constexpr Gradient kHovered{RGB(0x30, 0x78, 0xF2), RGB(0x42, 0x8A, 0xFC)};
constexpr Gradient kPressed{RGB(0x20, 0x60, 0xD4), RGB(0x28, 0x6A, 0xE0)};
constexpr Gradient kCopied{RGB(0x24, 0xA2, 0x4C), RGB(0x36, 0xBC, 0x60)};

COLORREF Role(PaletteRole role) { return Palette(role); }

// Falls back to the small format when there is no mono one. Measuring and drawing both go through
// here, so a pill is sized with the format its text is drawn in.
IDWriteTextFormat* MonoOrSmall() {
  IDWriteTextFormat* mono = TextFormat(TextFormatId::FontMono);
  return mono != nullptr ? mono : TextFormat(TextFormatId::FontSmall);
}

// Translucent fill without an outline. Draws nothing when there is no target or brush, or when the
// box has no area.
void FillAlpha(float x, float y, float w, float h, float radius, COLORREF colour, float alpha) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  auto brush = OwnedBrush(colour, alpha);
  if (target == nullptr || !brush || w <= 0 || h <= 0) return;
  const D2D1_ROUNDED_RECT box{{x, y, x + w, y + h}, radius, radius};
  target->FillRoundedRectangle(&box, brush.Get());
}

// Disabled, pressed, hovered, idle: the scheme of the secondary buttons.
void SecondaryBox(const ControlState& s, float radius, bool withDisabled, COLORREF idleFill) {
  // The first matching state wins. The disabled look applies only when the caller asks for it;
  // with withDisabled false, as in DrawCopyForAi, a disabled control keeps the idle fill.
  COLORREF fill = idleFill;
  COLORREF outline = Role(PaletteRole::Border);
  if (withDisabled && !s.enabled) {
    fill = Role(PaletteRole::Background);
  } else if (s.pressed) {
    fill = Role(PaletteRole::AccentTint);
    outline = Role(s.hovered ? PaletteRole::TextMuted : PaletteRole::Border);
  } else if (s.hovered) {
    fill = Role(PaletteRole::ControlHover);
    outline = Role(PaletteRole::TextMuted);
  }
  FillRoundRect(0, 0, s.w, s.h, radius, fill, outline, 1, 1);
}

// A glyph of `glyphWidth` followed by a gap and the text, the group centred with a minimum left edge.
template <typename Glyph>
void GlyphAndText(const ControlState& s, const std::u16string& text, bool glyphFirst, float glyphWidth, float minLeft,
                  COLORREF colour, Glyph glyph) {
  IDWriteTextFormat* format = TextFormat(TextFormatId::FontBodySemibold);
  const float textWidth = MeasureText(text, format);
  const float gap = S(6);
  const float group = glyphWidth + gap + textWidth;
  // With S(6) as 6, a button 200 wide, a glyph of 14 and text of 100 make a group of 120, so left
  // is 40, the glyph's centre 47 and the text starts at 60. Text of 180 would put left at 0;
  // minLeft then holds it at 10 and the text box shrinks to 170.
  const float left = std::max(minLeft, (s.w - group) / 2);
  if (glyphFirst) {
    glyph(left + glyphWidth / 2, s.h / 2);
    // The floor of 1 keeps the box width positive when the left edge, glyph and gap use up the
    // whole button.
    DrawTextBox(text, format, left + glyphWidth + gap, 0, std::max(1.0f, s.w - left - glyphWidth - gap), s.h, colour, 0);
  } else {
    DrawTextBox(text, format, left, 0, textWidth + 1, s.h, colour, 0);
    glyph(left + textWidth + gap + glyphWidth / 2, s.h / 2);
  }
}

void DrawTab(int id, const ControlState& s) {
  const PanelState& panel = Panel();
  const PanelStatus& status = panel.status;
  // Comparing the two tests covers both tabs: with shareTab 0 the Tailscale tab gives true ==
  // true, and with shareTab 1 the other tab gives false == false.
  const bool selected = (id == TabTailscale) == (panel.shareTab == 0);
  // A tab's dot is lit only when its own way of sharing is up and reports no error, whichever tab
  // is selected.
  const bool ready = id == TabTailscale ? !status.url.empty() && status.networkError.empty()
                                        : status.direct.enabled && status.direct.error.empty();
  if (s.hovered && !selected) FillRoundRect(0, 0, s.w, s.h, S(6), Role(PaletteRole::ControlHover), 0, 0, 0);
  IDWriteTextFormat* format = TextFormat(selected ? TextFormatId::FontTabSelected : TextFormatId::FontTab);
  const std::u16string text = id == TabTailscale ? u"Tailscale" : u"LAN / VPN";
  const float textWidth = MeasureText(text, format);
  // Centres dot, gap and text as one group: a dot 6 wide and a gap of 5 make the offset of 11 used
  // for the text. At scale 1, a tab 86 wide with text of 45 gives left 15, the dot's centre at 18
  // and the text at 26.
  const float left = std::max(S(4), (s.w - (S(6) + S(5) + textWidth)) / 2);
  FillCircle(left + S(3), s.h / 2, S(3), Role(ready ? PaletteRole::Success : PaletteRole::TextMuted), ready ? 1.0f : 0.35f);
  DrawTextBox(text, format, left + S(11), 0, std::max(1.0f, s.w - left - S(11)), s.h,
              Role(selected ? PaletteRole::Text : PaletteRole::TextMuted), 0);
}

void DrawPortPill(const std::u16string& text, const ControlState& s) {
  // The pill hugs its text, so it can be narrower than the control's rectangle, and it never grows
  // past it. A radius of half the height rounds the ends fully.
  const float width = std::min(s.w, MeasureText(text, MonoOrSmall()) + S(14));
  const float height = s.h - S(1);
  if (s.pressed) {
    FillRoundRect(0, S(0.5f), width, height, height / 2, Role(PaletteRole::AccentTint), Role(PaletteRole::Border),
                  s.hovered ? 0.9f : 0.0f, 1);
  } else if (s.hovered) {
    FillRoundRect(0, S(0.5f), width, height, height / 2, Role(PaletteRole::ControlHover), Role(PaletteRole::Border), 0.9f, 1);
  } else {
    FillRoundRect(0, S(0.5f), width, height, height / 2, Role(PaletteRole::TabTrack), 0, 0, 0);
  }
  DrawTextBox(text, MonoOrSmall(), 0, S(0.5f), width, height, Role(s.hovered ? PaletteRole::Text : PaletteRole::TextMuted), 2);
}

void DrawAddressChooser(const std::u16string& text, const ControlState& s) {
  SecondaryBox(s, S(8), true, Theme().dark ? RGB(0x2A, 0x2E, 0x36) : Role(PaletteRole::Surface));
  // Starting at S(10) with S(28) taken off the width, the text box ends S(18) before the right
  // edge. The arrow's left tip lies S(17.4) before that edge, so changing one of these insets
  // means checking the other.
  DrawTextBox(text, TextFormat(TextFormatId::FontBody), S(10), 0, s.w - S(28), s.h,
              Role(s.enabled ? PaletteRole::Text : PaletteRole::TextMuted), 0);
  const float tipX = s.w - S(14);
  const float tipY = s.h / 2 + S(2);
  StrokePolyline({{tipX - S(3.4f), s.h / 2 - S(1.6f)}, {tipX, tipY}, {tipX + S(3.4f), s.h / 2 - S(1.6f)}},
              Role(PaletteRole::TextMuted), std::max(1.25f, S(1.35f)));
}

void DrawCopyForAi(const std::u16string& text, bool copied, const ControlState& s) {
  // The copied look comes first and returns, so hovering and pressing change nothing while it is
  // shown.
  if (copied) {
    FillRoundRect(0, 0, s.w, s.h, S(8), Role(PaletteRole::SuccessTint), Role(PaletteRole::Success), 1, 1);
    GlyphAndText(s, text, true, S(10), S(10), Role(PaletteRole::SuccessText),
                 [](float cx, float cy) { DrawCheckGlyph(cx, cy, Palette(PaletteRole::SuccessText)); });
    return;
  }
  SecondaryBox(s, S(8), false, Role(PaletteRole::Surface));
  DrawTextBox(text, TextFormat(TextFormatId::FontBodySemibold), S(8), 0, s.w - S(16), s.h, Role(PaletteRole::Text), 2);
}

void DrawPrimaryButton(const std::u16string& text, bool copied, const ControlState& s) {
  const float radius = S(9);
  // Disabled is tested before copied: a disabled button shows the muted link glyph and casts no
  // shadow, even if its link was just copied.
  if (!s.enabled) {
    FillRoundRect(0, 0, s.w, s.h, radius, Role(PaletteRole::Background), Role(PaletteRole::Border), 1, 1);
    GlyphAndText(s, text, true, S(14), S(10), Role(PaletteRole::TextMuted),
                 [](float cx, float cy) { DrawLinkGlyph(cx, cy, Palette(PaletteRole::TextMuted)); });
    return;
  }
  DrawShadow(Shadow(copied ? ShadowId::ShadowSuccess : ShadowId::ShadowAccent), 0, 0, s.w, s.h,
             static_cast<float>(ScaleDip(9)), static_cast<float>(std::max(3, ScaleDip(5))), S(1.5f));
  // Copied beats pressed, and pressed beats hovered; as pressed comes with hovered, testing
  // hovered first would hide the pressed colours.
  const Gradient g = copied ? kCopied : s.pressed ? kPressed : s.hovered ? kHovered : kNormal;
  FillGradientRoundRect(0, 0, s.w, s.h, radius, g.top, g.bottom, s.pressed ? 0.08f : 0.16f);
  const COLORREF onAccent = Role(PaletteRole::OnAccent);
  GlyphAndText(s, text, true, S(14), S(10), onAccent, [copied, onAccent](float cx, float cy) {
    if (copied) {
      DrawCheckGlyph(cx, cy, onAccent);
    } else {
      DrawLinkGlyph(cx, cy, onAccent);
    }
  });
}

void DrawOpenConsole(const std::u16string& text, const ControlState& s) {
  // The pale outline and the hovered and pressed fills are literal colours for the dark or light
  // theme; the other colours come from the palette, so a change of palette does not reach the
  // literals.
  const bool dark = Theme().dark;
  const COLORREF paleOutline = dark ? RGB(0x40, 0x58, 0x80) : RGB(0xC4, 0xDA, 0xFC);
  COLORREF fill = Role(PaletteRole::AccentTint);
  COLORREF outline = paleOutline;
  if (s.pressed) {
    fill = dark ? RGB(0x30, 0x40, 0x5C) : RGB(0xDC, 0xE8, 0xFF);
    outline = s.hovered ? Role(PaletteRole::Accent) : paleOutline;
  } else if (s.hovered) {
    fill = dark ? RGB(0x2C, 0x3A, 0x52) : RGB(0xE4, 0xEE, 0xFF);
    outline = Role(PaletteRole::Accent);
  }
  FillRoundRect(0, 0, s.w, s.h, S(9), fill, outline, 1, 1);
  const COLORREF colour = Role(s.hovered ? PaletteRole::AccentHover : PaletteRole::Accent);
  GlyphAndText(s, text, false, S(10), S(10), colour,
               [colour](float cx, float cy) { DrawExternalLinkGlyph(cx, cy, colour); });
}

void DrawCheckboxControl(int id, const std::u16string& text, const ControlState& s) {
  const PanelStatus& status = Panel().status;
  // The tick is read from the panel's status, not from the control, so it changes only when that
  // status does. Any id other than LaunchAtLogin shows the remote unlock value.
  DrawCheckbox(S(2), (s.h - S(15)) / 2, S(15), id == LaunchAtLogin ? status.launchAtLogin : status.remoteUnlock,
               s.hovered, s.enabled);
  DrawTextBox(text, TextFormat(TextFormatId::FontBody), S(15) + S(8), 0, s.w - S(15) - S(8), s.h,
              Role(s.enabled ? PaletteRole::TextMuted : PaletteRole::Border), 0);
}

void DrawWindowButton(int id, const ControlState& s) {
  if (s.hovered || s.pressed) {
    // The minimise button uses palette colours, while the close button turns red with a white
    // cross, in both themes.
    const COLORREF fill = id == WinMinBtn ? Role(s.pressed ? PaletteRole::AccentTint : PaletteRole::ControlHover)
                                          : (s.pressed ? RGB(0xC4, 0x2B, 0x28) : RGB(0xE0, 0x3E, 0x3A));
    FillRoundRect(S(1), S(1), s.w - S(2), s.h - S(2), S(6), fill, 0, 0, 0);
  }
  const float width = std::max(1.2f, S(1.25f));
  const float cx = s.w / 2;
  const float cy = s.h / 2;
  if (id == WinMinBtn) {
    StrokePolyline({{cx - S(4.8f), cy}, {cx + S(4.8f), cy}}, Role(s.hovered ? PaletteRole::Text : PaletteRole::TextMuted),
                width);
    return;
  }
  const COLORREF colour = s.hovered || s.pressed ? RGB(255, 255, 255) : Role(PaletteRole::TextMuted);
  const float e = S(4.4f);
  StrokePolyline({{cx - e, cy - e}, {cx + e, cy + e}}, colour, width);
  StrokePolyline({{cx - e, cy + e}, {cx + e, cy - e}}, colour, width);
}

void DrawFooterVersion(const std::u16string& text, const ControlState& s) {
  const PanelState& panel = Panel();
  const std::string& state = panel.status.update.state;
  const float cx = s.w / 2;
  const float cy = s.h / 2;
  // A running install or one of the three busy states replaces the version text with the ring and
  // ignores hovering. The flag passed to DrawProgressRing is true only for "downloading"; the
  // progress and the spinner angle are passed in each case.
  if (panel.updateInstallRunning || state == "downloading" || state == "verifying" || state == "installing") {
    DrawProgressRing(cx, cy, S(7), state == "downloading", static_cast<float>(panel.status.update.progress),
                     panel.spinnerAngle, Role(PaletteRole::TextMuted), Role(PaletteRole::Accent));
    return;
  }
  if (state == "available" || state == "error") {
    // The highlight lies under the badge, so it has to be drawn first; it is stronger when
    // pressed, 0.2 against 0.12.
    if (s.hovered || s.pressed) FillAlpha(0, S(1), s.w, s.h - S(2), S(6), Role(PaletteRole::Accent), s.pressed ? 0.2f : 0.12f);
    DrawUpdateBadge(cx, cy, S(8), Role(state == "error" ? PaletteRole::Warning : PaletteRole::Accent),
                    Role(PaletteRole::OnAccent));
    return;
  }
  if (s.hovered || s.pressed) {
    FillRoundRect(0, S(1), s.w, s.h - S(2), S(6), Role(s.pressed ? PaletteRole::AccentTint : PaletteRole::ControlHover), 0,
                  0, 0);
  }
  DrawTextBox(text, MonoOrSmall(), S(6), 0, s.w - S(12), s.h, Role(s.hovered ? PaletteRole::Text : PaletteRole::TextMuted), 0);
}

void DrawStatusChip(const std::u16string& text, const ControlState& s) {
  const PanelStatus& status = Panel().status;
  const bool highContrast = Theme().highContrast;
  IDWriteTextFormat* format = TextFormat(TextFormatId::FontBodySemibold);
  // The S(34) covers S(22) before the text, where the dot sits, and room behind it. At scale 1,
  // text of 100 gives a chip of 134 and a text box of 106 from 22 to 128, leaving 6 at the right.
  // A chip cut to the control's width narrows the text box with it.
  const float width = std::min(s.w, MeasureText(text, format) + S(34));
  const float height = s.h - S(2);
  // Ready takes at least one display and at least one way in: a Tailscale address or direct access
  // switched on.
  const bool ready = status.displays > 0 && (!status.url.empty() || status.direct.enabled);
  // High contrast swaps the tinted fill for the plain background with an outline in the text
  // colour; only the dot still shows readiness by colour.
  if (highContrast) {
    FillRoundRect(0, S(1), width, height, height / 2, Role(PaletteRole::Background), Role(PaletteRole::Text), 1, 1);
  } else {
    FillRoundRect(0, S(1), width, height, height / 2, Role(ready ? PaletteRole::SuccessTint : PaletteRole::AccentTint), 0,
                  0, 0);
  }
  FillCircle(S(13.5f), s.h / 2, S(3.2f), Role(ready ? PaletteRole::Success : PaletteRole::TextMuted));
  const COLORREF colour = highContrast ? Role(PaletteRole::Text) : Role(ready ? PaletteRole::SuccessText : PaletteRole::TextMuted);
  DrawTextBox(text, format, S(22), 0, width - S(28), s.h, colour, 0);
}

void DrawLabel(int id, const std::u16string& text, const ControlState& s) {
  const PanelStatus& status = Panel().status;
  TextFormatId format = TextFormatId::FontBody;
  PaletteRole colour = PaletteRole::TextMuted;
  switch (id) {
    case ShareTitle:
    case DevicesTitle: format = TextFormatId::FontBodyMedium; break;
    case DeviceName:
    case DirTitle:
      format = TextFormatId::FontTitle;
      colour = PaletteRole::Text;
      break;
    case ShareSubtitle:
      // A network error turns the subtitle to the warning colour only while there is no address;
      // with an address it stays muted. The direct subtitle below warns on any error.
      if (status.url.empty() && !status.networkError.empty()) colour = PaletteRole::Warning;
      break;
    case DirSubtitle:
      format = TextFormatId::FontSmall;
      if (!status.direct.error.empty()) colour = PaletteRole::Warning;
      break;
    case DirNoInterface: format = TextFormatId::FontSmall; break;
    default: break;
  }
  DrawTextBox(text, TextFormat(format), 0, 0, s.w, s.h, Role(colour), 0);
}

// Picks the painter by control id. Text comes from the control, while switch position, copied
// marks and the like come from the panel state. Painters draw from 0, 0 to s.w, s.h and rely on
// the translation set by DrawPanelControl.
void DrawControlBody(int id, const PanelControl& control, const ControlState& s) {
  const PanelState& panel = Panel();
  switch (id) {
    case ShareTitle:
    case DevicesTitle:
    case DeviceName:
    case DirTitle:
    case ShareSubtitle:
    case DirSubtitle:
    case DirNoInterface:
    case DevicesPlaceholder: return DrawLabel(id, control.text, s);
    case TabTailscale:
    case TabDirect: return DrawTab(id, s);
    case DirToggle: return DrawToggleSwitch(0, 0, s.w, s.h, panel.togglePos, s.hovered, s.enabled);
    case DirPortPill: return DrawPortPill(control.text, s);
    case DirAddrCombo: return DrawAddressChooser(control.text, s);
    case DirResetBtn:
      SecondaryBox(s, S(8), true, Role(PaletteRole::Surface));
      return DrawRefreshGlyph(s.w / 2, s.h / 2, Role(s.enabled ? PaletteRole::Text : PaletteRole::TextMuted));
    case TsCopyAiBtn: return DrawCopyForAi(control.text, panel.tailscaleAiCopied, s);
    case DirCopyAiBtn: return DrawCopyForAi(control.text, panel.directAiCopied, s);
    case CopyLink: return DrawPrimaryButton(control.text, panel.shareLinkCopied, s);
    case DirCopyBtn: return DrawPrimaryButton(control.text, panel.directLinkCopied, s);
    case TsOpenConsole: return DrawOpenConsole(control.text, s);
    case LaunchAtLogin:
    case RemoteUnlock: return DrawCheckboxControl(id, control.text, s);
    case WinMinBtn:
    case WinCloseBtn: return DrawWindowButton(id, s);
    case FooterVersion: return DrawFooterVersion(control.text, s);
    case StatusChip: return DrawStatusChip(control.text, s);
    case ShareQr:
    case DirQr: return DrawQrControl(id, s.w, s.h);
    default:
      // Ids from FirstPeerRow upwards are device rows, and the difference is the row index, so the
      // first of them is row 0. A lower id without a case draws nothing.
      if (id >= FirstPeerRow) DrawDeviceRow(id - FirstPeerRow, s.w, s.h);
      return;
  }
}

}  // namespace

// Leaves the target translated to this control when it draws, and untouched when it returns early.
// A caller that goes on in window coordinates, as DrawFrame does, must set its own transform again
// first.
void DrawPanelControl(int id) {
  const PanelState& panel = Panel();
  ID2D1RenderTarget* target = CurrentRenderTarget();
  // Valid ids run from 1 to PanelControlCount() - 1; the test also keeps GetPanelControl from
  // being asked for an id outside that range.
  if (target == nullptr || id <= 0 || id >= PanelControlCount()) return;
  const PanelControl& control = GetPanelControl(id);
  if (!control.visible) return;
  // Skips scrolled controls that lie wholly under the title bar or the footer; one that only
  // touches the edge of the band counts as outside. One partly inside is drawn and cut by the
  // caller's clip.
  if (control.inScrollArea &&
      (control.rect.bottom <= ScaleDip(48) || control.rect.top >= ScaleDip(PanelHeightDip() - 46))) {
    return;
  }
  // No scroll offset is taken off here, unlike for the cards in DrawFrame, so the rectangles must
  // already hold scrolled window positions.
  const auto translation =
      D2D1::TranslationMatrix(static_cast<float>(control.rect.left), static_cast<float>(control.rect.top));
  target->SetTransform(&translation);
  const bool hovered = panel.hoverId == id && control.enabled;
  const ControlState state{static_cast<float>(control.rect.right - control.rect.left),
                           static_cast<float>(control.rect.bottom - control.rect.top), hovered,
                           panel.pressedId == id && hovered, control.enabled};
  DrawControlBody(id, control, state);
  // The controls are painted rather than being windows of their own, so the ring needs the panel's
  // own focus id, the keyboard mark and real input focus on the panel window; it goes when another
  // window takes the focus.
  if (panel.keyboardFocus && panel.focusId == id && panel.window != nullptr && GetFocus() == panel.window) {
    if (auto ring = OwnedBrush(Palette(PaletteRole::Accent), 1.0f)) {
      const float radius = static_cast<float>(ScaleDip(5));
      const D2D1_ROUNDED_RECT box{{1, 1, state.w - 1, state.h - 1}, radius, radius};
      target->DrawRoundedRectangle(&box, ring.Get(), S(2), nullptr);
    }
  }
}

}  // namespace brindle
