// One device row: tile, name, status line and action button.
#include <algorithm>

#include "panel/controls/panel_controls.h"
#include "panel/drawing/painters.h"
#include "panel/panel_state.h"
#include "panel/rows/device_rows.h"
#include "platform/windows.h"

using Microsoft::WRL::ComPtr;

namespace brindle {
namespace {

float S(float x) { return ScaleDipF(x); }

// A circle with a question mark: the relay link's help badge.
void DrawHelpBadge(float cx, float cy) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  ID2D1Factory* factory = Drawing().factory;
  const COLORREF warning = Palette(PaletteRole::Warning);
  auto ring = OwnedBrush(warning, 0.85f);
  auto mark = OwnedBrush(warning, 0.95f);
  // This comes before the first drawing call, so a missing target, factory or brush leaves no
  // half-drawn badge.
  if (target == nullptr || factory == nullptr || !ring || !mark) return;
  // DrawStatusLine reserves twice this radius beside the relay text and RowRelayLinkRect adds the
  // same amount to the clickable area, so the 5.5 has to change in all three places.
  const float r = S(5.5f);
  const D2D1_ELLIPSE circle{{cx, cy}, r, r};
  target->DrawEllipse(&circle, ring.Get(), S(1), nullptr);
  const ComPtr<ID2D1StrokeStyle> style = OwnedRoundStroke();
  ComPtr<ID2D1PathGeometry> hook;
  ComPtr<ID2D1GeometrySink> sink;
  // If the path cannot be created or opened, only the hook is left out; the ring and the dot are
  // still drawn.
  if (SUCCEEDED(factory->CreatePathGeometry(hook.GetAddressOf())) && SUCCEEDED(hook->Open(sink.GetAddressOf()))) {
    sink->BeginFigure({cx - S(1.55f), cy - S(1.2f)}, D2D1_FIGURE_BEGIN_HOLLOW);
    // Two curves carry the hook from left of the centre over the top and round the right side back
    // to the middle, where a short line forms the stem above the dot.
    const D2D1_BEZIER_SEGMENT top{{cx - S(1.55f), cy - S(2.4f)}, {cx - S(0.8f), cy - S(2.95f)}, {cx, cy - S(2.95f)}};
    const D2D1_BEZIER_SEGMENT bend{{cx + S(1.9f), cy - S(2.95f)}, {cx + S(1.9f), cy - S(0.7f)}, {cx, cy + S(0.1f)}};
    sink->AddBezier(&top);
    sink->AddBezier(&bend);
    sink->AddLine({cx, cy + S(0.9f)});
    sink->EndFigure(D2D1_FIGURE_END_OPEN);
    if (SUCCEEDED(sink->Close())) target->DrawGeometry(hook.Get(), mark.Get(), S(1.1f), style.Get());
  }
  const D2D1_ELLIPSE dot{{cx, cy + S(2.55f)}, S(0.68f), S(0.68f)};
  target->FillEllipse(&dot, mark.Get());
}

// A known latency decides the number of filled bars: below 60 ms three, 60 to 149 ms two, from 150
// ms one. Without a latency a direct link gets three and a relayed one two. The colour depends on
// the relay alone, so a relayed peer at 40 ms shows three bars in the warning colour.
void DrawSignalBars(const PanelPeer& peer, bool relay) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  if (target == nullptr) return;
  int filled = relay ? 2 : 3;
  if (peer.latencyMs) filled = *peer.latencyMs < 60 ? 3 : *peer.latencyMs < 150 ? 2 : 1;
  auto on = OwnedBrush(Palette(relay ? PaletteRole::Warning : PaletteRole::Success), 1.0f);
  auto off = OwnedBrush(Palette(PaletteRole::Text), 0.18f);
  if (!on || !off) return;
  for (int k = 0; k < 3; ++k) {
    // At scale 1 the bars start at 60, 64 and 68, are 4, 7 and 10 high and share the bottom edge
    // at 43.
    const float x = S(60) + k * (S(2.5f) + S(1.5f));
    const float height = S(3.0f * k + 4);
    const D2D1_ROUNDED_RECT bar{{x, S(43) - height, x + S(2.5f), S(43)}, S(1), S(1)};
    target->FillRoundedRectangle(&bar, k < filled ? on.Get() : off.Get());
  }
}

// Draws exactly one line, the first that applies: the copied notice, a wake result still in its
// time, then a failed list, a peer controlling this PC or an offline peer, and last the live
// connection. The order is the priority, since each case returns.
void DrawStatusLine(int row, const PanelPeer& peer, float room) {
  const PanelState& panel = Panel();
  IDWriteTextFormat* small = TextFormat(TextFormatId::FontSmall);
  const float top = S(29);
  const float height = S(18);
  const COLORREF muted = Palette(PaletteRole::TextMuted);
  // Without the empty test, a peer that has no dns would show the notice while nothing is copied.
  if (!panel.copiedRowDns.empty() && panel.copiedRowDns == peer.dns) {
    DrawTextBox(PanelString(17), small, S(60), top, std::max(S(50), room - S(72)), height, Palette(PaletteRole::Success), 0);
    return;
  }
  const auto wake = panel.wakeResults.find(PeerRowKey(peer));
  // An expired result is skipped here and stays in the map; painting only reads the panel state.
  if (wake != panel.wakeResults.end() && GetTickCount64() < wake->second.deadlineMs) {
    const COLORREF colour = Palette(wake->second.failed ? PaletteRole::Warning : PaletteRole::Success);
    FillCircle(S(63), S(38), S(3), colour);
    DrawTextBox(wake->second.message, small, S(71), top, std::max(S(50), room - S(83)), height, colour, 0);
    return;
  }
  const auto greyLine = [&](const std::u16string& text, COLORREF dot) {
    FillCircle(S(63), S(38), S(3), dot);
    DrawTextBox(text, small, S(71), top, std::max(S(50), room - S(83)), height, muted, 0);
  };
  // An offline peer fails both of these tests and gets its last-seen text even when the list
  // failed to load. Below the three returns the peer is available and the list is loaded.
  if (peer.available && panel.peersLoadFailed) return greyLine(PanelString(31), muted);
  if (peer.available && IsPeerControllingThisPc(peer)) return greyLine(PanelString(34), Palette(PaletteRole::Accent));
  if (!peer.available) return greyLine(PeerLastSeenText(peer), muted);

  std::string region;
  const bool relay = PeerRelayName(peer, region);
  DrawSignalBars(peer, relay);
  std::u16string label;
  const std::u16string text = PeerConnectionText(peer, label);
  // Past the three bars, their two gaps and a margin of 5, which is 75.5 at scale 1.
  // RowRelayLinkRect repeats this sum and must stay equal to it.
  const float x0 = S(60) + 3 * S(2.5f) + 2 * S(1.5f) + S(5);
  const float textRoom = room - x0;
  // A long relay text is narrowed so that the badge after it still fits. With a room of 300 at
  // scale 1 the text gets at most 199, and the badge then ends at 290.
  if (relay) {
    const float width =
        std::min(MeasureText(text, small), std::max(S(40), textRoom - S(4.5f) - 2 * S(5.5f) - S(10)));
    DrawTextBox(text, small, x0, top, width, height, Palette(PaletteRole::Warning), 0);
    DrawHelpBadge(x0 + width + S(4.5f) + S(5.5f), S(38));
    return;
  }
  const bool viewing = peer.viewing && !panel.peersLoadFailed;
  DrawTextBox(text, small, x0, top, std::max(S(50), textRoom - S(12)), height,
              Palette(viewing ? PaletteRole::Success : PaletteRole::TextMuted), 0);
}

void DrawActionButton(const PanelPeer& peer, float rowWidth, float rowHeight, float button, bool hovered,
                      bool pressed) {
  const PanelState& panel = Panel();
  const float x = rowWidth - S(15) - button;
  const float y = (rowHeight - S(28)) / 2;
  const float h = S(28);
  const float radius = S(8);
  bool busy = false;
  // The two kinds of button keep their busy state apart: an available peer has a cooldown deadline
  // stored under its dns, an offline one is in the set of peers being woken, under PeerRowKey.
  if (peer.available) {
    const auto cooldown = panel.peerCooldowns.find(peer.dns);
    busy = cooldown != panel.peerCooldowns.end() && GetTickCount64() < cooldown->second;
  } else {
    busy = panel.wakingPeers.contains(PeerRowKey(peer));
  }
  const bool dark = Theme().dark;
  // The plain style serves a session being viewed and an offline peer; the accent gradient is left
  // for starting a connection. A busy plain button keeps its fill, and only its label turns into
  // dots.
  const bool neutral = (peer.viewing && !panel.peersLoadFailed) || !peer.available;
  COLORREF textColour;
  if (neutral) {
    const COLORREF fill = pressed   ? (dark ? RGB(0x36, 0x3A, 0x42) : RGB(0xE6, 0xE8, 0xEE))
                          : hovered ? Palette(PaletteRole::ControlHover)
                                    : (dark ? RGB(0x2A, 0x2E, 0x36) : RGB(0xF4, 0xF5, 0xF8));
    FillRoundRect(x, y, button, h, radius, fill, Palette(hovered ? PaletteRole::TextMuted : PaletteRole::Border), 1, 1);
    textColour = Palette(PaletteRole::Text);
  } else {
    DrawShadow(Shadow(ShadowId::ShadowSmall), x, y, button, h, static_cast<float>(ScaleDip(8)),
               static_cast<float>(std::max(3, ScaleDip(4))), S(1.5f));
    // Busy is tested first, so an accent button in its cooldown does not change under the pointer.
    if (busy) {
      FillGradientRoundRect(x, y, button, h, radius, RGB(0x52, 0x86, 0xDE), RGB(0x60, 0x94, 0xE8), 0.08f);
    } else if (pressed) {
      FillGradientRoundRect(x, y, button, h, radius, RGB(0x20, 0x60, 0xD4), RGB(0x28, 0x6A, 0xE0), 0.08f);
    } else if (hovered) {
      FillGradientRoundRect(x, y, button, h, radius, RGB(0x30, 0x78, 0xF2), RGB(0x42, 0x8A, 0xFC), 0.16f);
    } else {
      FillGradientRoundRect(x, y, button, h, radius, RGB(0x2D, 0x75, 0xF0), RGB(0x3A, 0x82, 0xF6), 0.16f);
    }
    textColour = Palette(PaletteRole::OnAccent);
  }
  DrawTextBox(busy ? u"\u00B7\u00B7\u00B7" : PeerActionLabel(peer), TextFormat(TextFormatId::FontBodySemibold), x, y,
              button, h, textColour, 2);
}

}  // namespace

void DrawDeviceRow(int row, float width, float height) {
  const PanelState& panel = Panel();
  const int id = FirstPeerRow + row;
  // The range test has to come before GetPanelPeer, which is then asked only for an existing row.
  if (row < 0 || row >= PanelPeerCount()) return;
  const PanelPeer& peer = GetPanelPeer(row);
  const bool hovered = panel.hoverId == id && GetPanelControl(id).enabled;
  // A press counts only while the pointer is still over the enabled row, so moving off it takes
  // the pressed look away.
  const bool pressed = panel.pressedId == id && hovered;
  if (hovered || pressed) {
    FillRoundRect(0, 0, width, height, S(12), Palette(pressed ? PaletteRole::AccentTint : PaletteRole::RowHover), 0, 0, 0);
  }
  if (row > 0) {
    if (auto divider = OwnedBrush(Palette(PaletteRole::Divider), 1.0f); divider && CurrentRenderTarget()) {
      // A one-pixel line centred on 0.5 fills exactly the first pixel row; centred on 0 it would
      // straddle the row's edge.
      CurrentRenderTarget()->DrawLine({S(60), 0.5f}, {width - S(14), 0.5f}, divider.Get(), 1.0f, nullptr);
    }
  }
  const bool buttonShown = peer.available || peer.canWake;
  const float button = PeerActionButtonWidth(width);
  // The right limit for the texts. At scale 1 a row 400 wide with a button of 100 leaves 285, and
  // the name box then runs from 60 to 273. RowCopyTargetRect repeats this sum.
  const float room = width - S(15) - (buttonShown ? button : 0);
  DrawDeviceTile(S(14), (height - S(34)) / 2, S(34), S(34), S(9), !peer.available, peer.deviceType == "desktop");
  DrawTextBox(peer.name, TextFormat(TextFormatId::FontRowTitle), S(60), S(8), std::max(S(60), room - S(72)), S(22),
              Palette(PaletteRole::Text), 0);
  DrawStatusLine(row, peer, room);
  // The hover and press states are those of the whole row, so the button lights up wherever on the
  // row the pointer is.
  if (buttonShown) DrawActionButton(peer, width, height, button, hovered, pressed);
}

}  // namespace brindle
