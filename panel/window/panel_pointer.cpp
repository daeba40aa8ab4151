// The panel's frame hit test, its presses and releases, and keyboard focus traversal.
#include <algorithm>
#include <vector>

#include "panel/controller/browser_launch.h"
#include "panel/controller/panel_commands.h"
#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/panel_state.h"
#include "panel/panel_timers.h"
#include "panel/rows/device_rows.h"
#include "panel/window/panel_window.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// Turns pointer positions and the Tab key into presses, commands and focus moves. PanelHitTest
// tells Windows where the window resizes, where it drags and where it takes clicks. A press only
// records its target and captures the mouse; the release acts if the pointer is still over that
// same target. Row links and copy targets are tried before controls, and of the three pressed
// fields in the panel state at most one is set.
constexpr int kResizeEdgeDip = 5;

void ResetPressed() {
  PanelState& panel = Panel();
  panel.pressedId = 0;
  panel.pressedRelayRow = -1;
  panel.pressedCopyRow = -1;
}

// Callers give one real row and -1 for the other. Unlike a press on a control, this leaves focusId
// where it was.
void PressRow(int relayRow, int copyRow) {
  PanelState& panel = Panel();
  SetFocus(panel.window);
  panel.pressedRelayRow = relayRow;
  panel.pressedCopyRow = copyRow;
  panel.pressedId = 0;
  panel.keyboardFocus = false;
  SetCapture(panel.window);
}

}  // namespace

LRESULT PanelHitTest(HWND window, LPARAM screenPoint) {
  RECT rect{};
  GetWindowRect(window, &rect);
  const int y = GET_Y_LPARAM(screenPoint) - rect.top;
  // Tested before the client area, which reaches up to the top of the window and would otherwise
  // hide this edge. At 96 dpi and a height of 600, y 0 to 4 resizes at the top and 595 upward at
  // the bottom.
  if (y < ScaleDip(kResizeEdgeDip)) return HTTOP;
  if (y >= rect.bottom - rect.top - ScaleDip(kResizeEdgeDip)) return HTBOTTOM;
  POINT client{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
  ScreenToClient(window, &client);
  RECT clientRect{};
  GetClientRect(window, &clientRect);
  const bool inClient =
      client.x >= 0 && client.y >= 0 && client.x < clientRect.right && client.y < clientRect.bottom;
  if (!inClient) {
    // Outside the client: the frame on the sides and at the bottom. The width is fixed.
    const int bottomFrame = rect.bottom - rect.top - clientRect.bottom;
    if (client.y >= clientRect.bottom && bottomFrame > 0) return HTBOTTOM;
    return HTBORDER;
  }
  // There is no caption bar, so empty client area answers HTCAPTION and lets the user drag the
  // window by it.
  return PanelControlAt(client) != 0 ? HTCLIENT : HTCAPTION;
}

void PanelOnMouseDown(POINT point) {
  PanelState& panel = Panel();
  if (const int row = RowRelayLinkAt(point); row >= 0) {
    PressRow(row, -1);
    return;
  }
  if (const int row = RowCopyTargetAt(point); row >= 0) {
    PressRow(-1, row);
    return;
  }
  const int id = PanelControlAt(point);
  if (id == 0 || !IsPanelControlActive(id)) return;
  SetFocus(panel.window);
  panel.pressedId = panel.hoverId = panel.focusId = id;
  panel.pressedRelayRow = -1;
  panel.pressedCopyRow = -1;
  panel.keyboardFocus = false;
  SetCapture(panel.window);
  InvalidateRect(panel.window, nullptr, FALSE);
}

void PanelOnMouseUp(POINT point) {
  PanelState& panel = Panel();
  // Copied before the reset and the release, because ReleaseCapture sends WM_CAPTURECHANGED, whose
  // handler clears these fields as well.
  const int pressedId = panel.pressedId;
  const int relayRow = panel.pressedRelayRow;
  const int copyRow = panel.pressedCopyRow;
  ResetPressed();
  ReleaseCapture();
  panel.hoverId = PanelControlAt(point);
  InvalidateRect(panel.window, nullptr, FALSE);
  if (relayRow >= 0) {
    if (RowRelayLinkAt(point) == relayRow) OpenTroubleshootingDocs();
    return;
  }
  if (copyRow >= 0) {
    // The index is checked against the present list before GetPanelPeer uses it.
    if (RowCopyTargetAt(point) != copyRow || copyRow >= PanelPeerCount()) return;
    const PanelPeer& peer = GetPanelPeer(copyRow);
    // Only a copy that happened shows "Copied".
    if (peer.url.empty() || !CopyTextWithFeedback(peer.url, 0, 0)) return;
    panel.copiedRowDns = peer.dns;
    SetTimer(panel.window, kRowCopiedTimer, 1500, nullptr);
    InvalidatePanelControl(FirstPeerRow + copyRow);
    return;
  }
  if (pressedId != 0 && pressedId == PanelControlAt(point)) OnPanelCommand(pressedId);
}

void MovePanelFocus(bool backward) {
  PanelState& panel = Panel();
  std::vector<int> order = BuildFocusOrder();
  std::erase_if(order, [](int id) { return !IsPanelControlActive(id); });
  if (order.empty()) return;
  const auto at = std::find(order.begin(), order.end(), panel.focusId);
  int next;
  if (!backward) {
    // Wraps around at both ends. With the order 3, 5, 8 and the focus on 8, Tab gives 3 and
    // Shift+Tab gives 5. A focus that is not in the order goes to the first entry forward and to
    // the last one backward.
    next = at == order.end() || at + 1 == order.end() ? order.front() : *(at + 1);
  } else {
    next = at == order.end() || at == order.begin() ? order.back() : *(at - 1);
  }
  panel.focusId = next;
  panel.keyboardFocus = true;
  const PanelControl& control = GetPanelControl(next);
  // The clamp keeps the offset within the scroll range, and the layout has to run afterwards to
  // take up the new offset.
  if (control.inScrollArea) panel.scroll = std::clamp(panel.scroll + ShiftIntoScrollBand(control.rect), 0, MaxScroll());
  LayoutPanel();
  InvalidateRect(panel.window, nullptr, FALSE);
}

}  // namespace brindle
