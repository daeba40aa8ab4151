// The panel's control table: every button, label, switch, QR code and device row is a record
// placed in DIP by the layout, drawn by the painter, hit-tested by the window and exposed to UI
// Automation under the same id. Ids 0 to 9, 12, 14 and 16 to 19 are never placed, drawn or hit.
#pragma once

#include <string>
#include <vector>

#include "panel/host_client/panel_records.h"
#include "platform/base/windef.h"

namespace brindle {

enum PanelControlId : int {
  ShareQr = 10,
  CopyLink = 11,
  LaunchAtLogin = 13,
  RemoteUnlock = 15,
  TabTailscale = 20,
  TabDirect = 21,
  DirToggle = 22,
  DirPortPill = 23,
  DirAddrCombo = 24,
  DirCopyBtn = 25,
  DirResetBtn = 26,
  DirQr = 27,
  WinMinBtn = 28,
  WinCloseBtn = 29,
  FooterVersion = 30,
  TsOpenConsole = 31,
  TsCopyAiBtn = 32,
  DirCopyAiBtn = 33,
  StatusChip = 34,
  ShareTitle = 35,
  DeviceName = 36,
  ShareSubtitle = 37,
  DirTitle = 38,
  DirSubtitle = 39,
  DirNoInterface = 40,
  DevicesTitle = 41,
  DevicesPlaceholder = 42,
  FirstPeerRow = 43,
};
constexpr int kFixedControlCount = 43;

struct PanelControl {
  RECT rect{};  // client pixels, band controls already shifted by the scroll offset
  std::u16string text;
  bool visible = true;
  bool enabled = true;
  bool inScrollArea = false;
};

// The record of an id; a fresh default record for an id past the table.
const PanelControl& GetPanelControl(int id);
int PanelControlCount();
const PanelPeer& GetPanelPeer(int index);
int PanelPeerCount();
// 43 + rows: new records take the defaults.
void ResizePanelControls(int rowCount);

// Store, and invalidate the control when the value changed.
void SetPanelControlVisible(int id, bool visible);
void SetPanelControlEnabled(int id, bool enabled);
void SetPanelControlText(int id, const std::u16string& text);
void InvalidatePanelControl(int id);
void InvalidatePanelRows();

void PlaceControl(int id, int x, int y, int w, int h);
// Also marks the record as a band control and shifts it up by the scroll offset.
void PlaceBandControl(int id, int x, int y, int w, int h);
RECT PanelControlScreenRect(int id);
bool IsPanelControlActive(int id);
std::vector<int> BuildFocusOrder();
// The id under a client point, or 0.
int PanelControlAt(POINT point);

}  // namespace brindle
