/*
 * Keeps the panel's controls as records in one function-local table that starts with the 43 fixed
 * ids and grows by one record per device row. The setters store a value and invalidate the
 * control's rectangle only if it differs, while the placement functions just store rectangles and
 * leave repainting to their caller. Hit testing, activity checks and the focus order read the same
 * table by id. The table has to be resized before new rows are placed, because ids past its end
 * are ignored.
 */
#include "panel/controls/panel_controls.h"

#include "panel/controls/panel_layout.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/panel_state.h"
#include "platform/windows.h"

namespace brindle {
namespace {

std::vector<PanelControl>& Table() {
  static std::vector<PanelControl> table(kFixedControlCount);
  return table;
}

// Right and bottom edges are exclusive, so a point on the edge shared by two rows belongs to the
// lower one, and an empty rectangle contains nothing.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace

const PanelControl& GetPanelControl(int id) {
  static const PanelControl none;
  if (id < 0 || id >= PanelControlCount()) return none;
  return Table()[id];
}

int PanelControlCount() { return static_cast<int>(Table().size()); }

const PanelPeer& GetPanelPeer(int index) {
  static const PanelPeer none;
  const auto& peers = Panel().peers;
  if (index < 0 || index >= static_cast<int>(peers.size())) return none;
  return peers[index];
}

int PanelPeerCount() { return static_cast<int>(Panel().peers.size()); }

// May reallocate the table, so a reference from GetPanelControl must not be kept across this call.
void ResizePanelControls(int rowCount) { Table().resize(kFixedControlCount + std::max(0, rowCount)); }

void InvalidatePanelControl(int id) {
  HWND window = Panel().window;
  if (window == nullptr || id < 0 || id >= PanelControlCount()) return;
  InvalidateRect(window, &Table()[id].rect, FALSE);
}

void InvalidatePanelRows() {
  for (int id = FirstPeerRow; id < PanelControlCount(); ++id) InvalidatePanelControl(id);
}

void SetPanelControlVisible(int id, bool visible) {
  if (id < 0 || id >= PanelControlCount() || Table()[id].visible == visible) return;
  Table()[id].visible = visible;
  InvalidatePanelControl(id);
}

void SetPanelControlEnabled(int id, bool enabled) {
  if (id < 0 || id >= PanelControlCount() || Table()[id].enabled == enabled) return;
  Table()[id].enabled = enabled;
  InvalidatePanelControl(id);
}

void SetPanelControlText(int id, const std::u16string& text) {
  if (id < 0 || id >= PanelControlCount() || Table()[id].text == text) return;
  Table()[id].text = text;
  InvalidatePanelControl(id);
}

void PlaceControl(int id, int x, int y, int w, int h) {
  if (id < 0 || id >= PanelControlCount()) return;
  // Scales the far edges instead of the size, so neighbours that share a DIP edge also share the
  // pixel edge, without a rounding gap.
  Table()[id].rect = {ScaleDip(x), ScaleDip(y), ScaleDip(x + w), ScaleDip(y + h)};
}

void PlaceBandControl(int id, int x, int y, int w, int h) {
  if (id < 0 || id >= PanelControlCount()) return;
  PlaceControl(id, x, y, w, h);
  PanelControl& control = Table()[id];
  control.inScrollArea = true;
  // The scroll offset is in pixels and comes off after scaling. PlaceControl has just rewritten
  // the rectangle, so repeated layouts do not add up the shift.
  control.rect.top -= Panel().scroll;
  control.rect.bottom -= Panel().scroll;
}

RECT PanelControlScreenRect(int id) {
  RECT rect = GetPanelControl(id).rect;
  HWND window = Panel().window;
  if (window == nullptr) return rect;
  POINT topLeft{rect.left, rect.top};
  POINT bottomRight{rect.right, rect.bottom};
  ClientToScreen(window, &topLeft);
  ClientToScreen(window, &bottomRight);
  return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

bool IsPanelControlActive(int id) {
  const PanelControl& control = GetPanelControl(id);
  // The range check is needed because the default record returned for a bad id is itself visible
  // and enabled. Id 0 is PanelControlAt's result for no hit.
  return id > 0 && id < PanelControlCount() && control.visible && control.enabled;
}

std::vector<int> BuildFocusOrder() {
  std::vector<int> order = {TabTailscale, TabDirect,    WinMinBtn,    WinCloseBtn, CopyLink,
                            TsOpenConsole, TsCopyAiBtn, DirPortPill, DirToggle,   DirCopyAiBtn,
                            DirAddrCombo, DirCopyBtn,   DirResetBtn};
  for (int id = FirstPeerRow; id < PanelControlCount(); ++id) order.push_back(id);
  order.insert(order.end(), {FooterVersion, RemoteUnlock, LaunchAtLogin});
  return order;
}

int PanelControlAt(POINT point) {
  const int bandTop = ScaleDip(48);
  const int bandBottom = ScaleDip(PanelHeightDip() - 46);
  // With headerHeight 72, no scroll and a scale of 1 the card ends at 154, so a button placed at
  // 151 to 185 reacts only in its top 3 pixels until the card grows.
  const float headerBottom = ScaleDipF(Panel().headerHeight + 82) - static_cast<float>(Panel().scroll);
  for (int id = ShareQr; id < PanelControlCount(); ++id) {
    // Labels and QR codes take no hits. Ids 34 to 42 are skipped as a run, so a clickable control
    // must not get an id inside it.
    if (id == ShareQr || id == DirQr || (id >= StatusChip && id <= DevicesPlaceholder)) continue;
    const PanelControl& control = Table()[id];
    if (!control.visible || !Contains(control.rect, point)) continue;
    if (control.inScrollArea) {
      if (point.y < bandTop || point.y >= bandBottom) continue;
      // Header-card controls are hit only above the card's animated bottom.
      if (id < kFixedControlCount && !(static_cast<float>(point.y) < headerBottom)) continue;
    }
    return id;
  }
  return 0;
}

}  // namespace brindle
