/*
 * Works out which parts of a device row can be clicked and finds the row whose part lies under a
 * point. Each rectangle repeats the painter's measures relative to the row, is moved to where the
 * row control now stands and is cut to the scroll band. A change to the row's layout therefore has
 * to be made both here and in the painter. An empty rectangle means there is nothing to click, and
 * the searches skip it.
 */
#include <algorithm>
#include <cmath>

#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/drawing/painters.h"
#include "panel/panel_state.h"
#include "panel/rows/device_rows.h"

namespace brindle {
namespace {

float S(float x) { return ScaleDipF(x); }

bool RowShown(int row) {
  const PanelControl& control = GetPanelControl(FirstPeerRow + row);
  return control.visible && control.rect.right > control.rect.left;
}

RECT ClipToBand(RECT rect) {
  if (Panel().window == nullptr) return rect;  // no client rectangle to clip to
  const RECT band = ScrollBandRect();
  rect = {std::max(rect.left, band.left), std::max(rect.top, band.top), std::min(rect.right, band.right),
          std::min(rect.bottom, band.bottom)};
  // Without this, a row scrolled out above or below the band would give an inverted rectangle that
  // still has a width, which the callers' test of right against left would accept.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return {};
  return rect;
}

// The right and bottom edges lie outside, so two touching rectangles never hold the same point.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace

// Measures all three labels PeerActionLabel can return, so the width stays the same when the label
// changes. The result is at least 88 and otherwise at most 45% of the row: at scale 1 a widest
// label of 100 gives 124 in a row of 400, but 112.5 in a row of 250.
float PeerActionButtonWidth(float rowWidth) {
  IDWriteTextFormat* format = TextFormat(TextFormatId::FontBodySemibold);
  float widest = 0;
  for (int id : {32, 35, 78}) widest = std::max(widest, MeasureText(PanelString(id), format));
  return std::min(std::max(S(24) + widest, S(88)), std::max(S(88), 0.45f * rowWidth));
}

RECT RowCopyTargetRect(int row) {
  if (row < 0 || row >= PanelPeerCount()) return {};
  const PanelPeer& peer = GetPanelPeer(row);
  const RECT rowRect = GetPanelControl(FirstPeerRow + row).rect;
  const float rowWidth = static_cast<float>(rowRect.right - rowRect.left);
  if (peer.url.empty() || !RowShown(row) || rowWidth <= 0) return {};
  const float button = peer.available || peer.canWake ? PeerActionButtonWidth(rowWidth) : 0;
  const float room = std::max(S(60), rowWidth - S(15) - button - S(72));
  const float width = std::min(MeasureText(peer.name, TextFormat(TextFormatId::FontRowTitle)), room);
  if (width <= 0) return {};
  // Rounding outwards keeps the edge pixels of the name clickable at fractional scales.
  const RECT rect{rowRect.left + static_cast<LONG>(std::floor(S(60))), rowRect.top + static_cast<LONG>(std::floor(S(8))),
                  rowRect.left + static_cast<LONG>(std::ceil(S(60) + width + S(2))),
                  rowRect.top + static_cast<LONG>(std::ceil(S(30)))};
  return ClipToBand(rect);
}

RECT RowRelayLinkRect(int row) {
  const PanelState& panel = Panel();
  if (panel.peersLoadFailed || row < 0 || row >= PanelPeerCount()) return {};
  const PanelPeer& peer = GetPanelPeer(row);
  const bool copied = !panel.copiedRowDns.empty() && panel.copiedRowDns == peer.dns;
  std::string region;
  if (!peer.available || IsPeerControllingThisPc(peer) || copied || !PeerRelayName(peer, region) || !RowShown(row)) {
    return {};
  }
  const RECT rowRect = GetPanelControl(FirstPeerRow + row).rect;
  const float rowWidth = static_cast<float>(rowRect.right - rowRect.left);
  // The peer is available here, and such a row has its button, so the width is taken off without a
  // test.
  const float button = PeerActionButtonWidth(rowWidth);
  const float x0 = S(60) + 3 * S(2.5f) + 2 * S(1.5f) + S(5);
  const float room = std::max(S(40), rowWidth - S(15) - button - x0 - S(4.5f) - 2 * S(5.5f) - S(10));
  std::u16string label;
  const float textWidth = MeasureText(PeerConnectionText(peer, label), TextFormat(TextFormatId::FontSmall));
  // The limit of 8 before the button matters only when the minimum text room of 40 applies. In a
  // row of 400 with a button of 100 the text room is 184, and both sides come to 277.
  const float right = std::min(x0 + std::min(textWidth, room) + S(4.5f) + 2 * S(5.5f) + S(2), rowWidth - S(15) - button - S(8));
  const RECT rect{rowRect.left + static_cast<LONG>(std::floor(S(60) - S(2))),
                  rowRect.top + static_cast<LONG>(std::floor(S(28))), rowRect.left + static_cast<LONG>(std::ceil(right)),
                  rowRect.top + static_cast<LONG>(std::ceil(S(48)))};
  return ClipToBand(rect);
}

int RowCopyTargetAt(POINT point) {
  for (int row = 0; row < PanelPeerCount(); ++row) {
    const RECT rect = RowCopyTargetRect(row);
    if (rect.right > rect.left && Contains(rect, point)) return row;
  }
  return -1;
}

int RowRelayLinkAt(POINT point) {
  for (int row = 0; row < PanelPeerCount(); ++row) {
    const RECT rect = RowRelayLinkRect(row);
    if (rect.right > rect.left && Contains(rect, point)) return row;
  }
  return -1;
}

}  // namespace brindle
