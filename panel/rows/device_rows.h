// The device rows of the "My Devices" card: one row per tailnet peer (control 43 + index), its
// texts, its two clickable sub-targets (the name copies the device's link, the relay text opens
// the troubleshooting page) and its painting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "panel/host_client/panel_records.h"
#include "platform/base/windef.h"

namespace brindle {

// The dns, else the id.
std::u16string PeerRowKey(const PanelPeer& peer);
bool IsPeerControllingThisPc(const PanelPeer& peer);
std::u16string PeerActionLabel(const PanelPeer& peer);
// The region after "relay:", trimmed; false when the list failed or the path is no relay.
bool PeerRelayName(const PanelPeer& peer, std::string& region);
std::u16string PeerConnectionText(const PanelPeer& peer, std::u16string& label);
std::u16string PeerLastSeenText(const PanelPeer& peer);
// Whole seconds on the system-time scale (FILETIME / 10^7); nothing for text that is not
// RFC 3339 with a year from 2000.
std::optional<std::int64_t> ParseRfc3339(std::string_view text);
// Seconds now on the same scale.
std::int64_t SystemTimeSeconds();

// Pixels.
float PeerActionButtonWidth(float rowWidth);
RECT RowCopyTargetRect(int row);
RECT RowRelayLinkRect(int row);
// The first row whose sub-target holds the point, or -1.
int RowCopyTargetAt(POINT point);
int RowRelayLinkAt(POINT point);

// Paints row `row` in its own coordinates (the target translated to its top-left corner).
void DrawDeviceRow(int row, float width, float height);

}  // namespace brindle
