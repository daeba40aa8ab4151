// A status snapshot and a peers round merged into the panel's state.
#include <utility>

#include "foundation/file_version.h"
#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_view.h"
#include "panel/host_client/panel_workers.h"
#include "panel/panel_state.h"
#include "panel/rows/device_rows.h"
#include "panel/window/panel_messages.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// Puts the workers' results in place of the panel's status and peer list, while keeping what the
// new data would wrongly undo. ApplyStatusSnapshot carries over the direct toggle and the update
// fields before it swaps in the whole status. ApplyPeersResult accepts the final record of a round
// in full, but a partial one only if it lengthens the list. Both end in a view refresh, after
// which a status snapshot may still ask for peers or show a warning.
bool IsRow(int id) { return id >= FirstPeerRow; }

// While an installation runs the host may still say "idle" (it has not taken the job yet, or
// it is the panel's own install): the panel's update fields stay.
void MergeUpdateState(PanelStatus& status) {
  PanelState& panel = Panel();
  if (status.ok) {
    if (status.update.state == "idle") {
      if (panel.updateInstallRunning) {
        status.update = panel.status.update;
      } else {
        // The host answered idle and nothing is being installed, so the result kept from an
        // earlier check is dropped.
        panel.updateCheckResult.reset();
      }
    }
    if (!status.update.available.empty()) {
      panel.updateCheckCurrentVersion = status.update.current.empty() ? GetFileVersionString() : status.update.current;
    }
    return;
  }
  // The snapshot is not ok, so the version from the kept check result is filled in and the offer
  // survives.
  if (panel.updateCheckResult && !panel.updateCheckResult->version.empty() && status.update.state == "idle" &&
      !panel.updateInstallRunning) {
    status.update.state = "available";
    status.update.available = panel.updateCheckResult->version;
    status.update.current = panel.updateCheckCurrentVersion;
  }
}

}  // namespace

void ApplyStatusSnapshot(PanelStatus status) {
  PanelState& panel = Panel();
  // The snapshot may be older than the toggle, so the shown value stays while one is running or
  // pending and the switch does not jump back.
  if (panel.directToggleRunning || panel.pendingDirectEnabled) status.direct.enabled = panel.status.direct.enabled;
  // Compared while the old status is still there. Only empty against set counts, not one URL
  // replaced by another.
  const bool urlFlipped = panel.status.url.empty() != status.url.empty();
  MergeUpdateState(status);
  panel.firstStatusApplied = true;
  const bool launchWriteFailed = status.launchWriteFailed;
  panel.status = std::move(status);
  RefreshPanelView(false);
  if (urlFlipped) RequestPeersRefresh(false);
  // Comes last, because MessageBoxW runs its own message loop and other panel messages are handled
  // while it is open.
  if (launchWriteFailed) MessageBoxW(panel.window, PanelString(90).c_str(), PanelString(0).c_str(), MB_ICONWARNING);
}

void ApplyPeersResult(const PeersRoundRecord& record, bool final) {
  PanelState& panel = Panel();
  bool changed = false;
  if (final) {
    const bool failed = !record.peers.has_value();
    changed = failed != panel.peersLoadFailed;
    panel.peersLoadFailed = failed;
    if (record.peers && *record.peers != panel.peers) {
      // Keep the keyboard focus on the same device across a reorder.
      std::u16string focusedKey;
      const bool rowFocused = IsRow(panel.focusId) && panel.focusId - FirstPeerRow < PanelPeerCount();
      if (rowFocused) focusedKey = PeerRowKey(GetPanelPeer(panel.focusId - FirstPeerRow));
      panel.peers = *record.peers;
      if (rowFocused) {
        // The fallback if the device is gone. Otherwise the focus follows its key: a device moving
        // from index 0 to 2 takes the focus to FirstPeerRow + 2.
        panel.focusId = LaunchAtLogin;
        for (std::size_t i = 0; i < panel.peers.size(); ++i) {
          if (PeerRowKey(panel.peers[i]) == focusedKey) panel.focusId = FirstPeerRow + static_cast<int>(i);
        }
      }
      // Row ids are positions and may now name another device, so hover and a press already begun
      // are dropped.
      if (IsRow(panel.hoverId)) panel.hoverId = 0;
      if (IsRow(panel.pressedId)) panel.pressedId = 0;
      panel.pressedRelayRow = -1;
      panel.pressedCopyRow = -1;
      changed = true;
    }
  } else if (record.peers && record.peers->size() > panel.peers.size()) {
    // With 3 peers shown, a partial record of 2 is ignored and one of 4 is taken, so rows do not
    // vanish in mid-round.
    panel.peersLoadFailed = false;
    panel.peers = *record.peers;
    changed = true;
  }
  RefreshPanelView(changed);
}

}  // namespace brindle
