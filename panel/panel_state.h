// The panel's process-wide state, touched by the UI thread only: the window, the animated values,
// focus and pointer, the copied and running marks, the worker values on their way, the rows'
// cooldowns and wake results, and the current status and peer list.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "panel/host_client/panel_records.h"
#include "panel/qr/qr_code.h"
#include "setup/update/update_manifest.h"
#include "platform/base/windef.h"

namespace brindle {

struct WakeResult {
  std::u16string message;
  bool failed = false;
  std::uint64_t deadlineMs = 0;
};


struct PanelState {
  HWND window = nullptr;
  HWND tooltip = nullptr;
  int shareTab = 0;  // 0 Tailscale, 1 Direct Network
  float headerHeight = 120;
  float headerTarget = 120;
  float togglePos = 0;
  float tabPos = 0;
  int scroll = 0;
  int focusId = 0;
  int hoverId = 0;
  int pressedId = 0;
  bool keyboardFocus = false;
  int pressedRelayRow = -1;
  int pressedCopyRow = -1;
  int tooltipRow = -1;
  bool firstStatusApplied = false;
  bool userSized = false;

  bool shareLinkCopied = false;
  bool directLinkCopied = false;
  bool tailscaleAiCopied = false;
  bool directAiCopied = false;
  std::u16string copiedRowDns;

  bool statusWorkerRunning = false;
  bool peersWorkerRunning = false;
  bool directToggleRunning = false;
  bool portChangeRunning = false;
  bool serviceWorkerRunning = false;
  bool updateCheckRunning = false;
  bool updateInstallRunning = false;
  bool driverInstallRunning = false;

  std::optional<bool> pendingLaunchAtLogin;
  std::optional<bool> pendingDirectEnabled;
  bool loginPending = false;
  bool peersLoadFailed = false;

  std::map<std::u16string, std::uint64_t> peerCooldowns;  // dns -> GetTickCount64 deadline
  std::set<std::u16string> wakingPeers;                    // row keys
  std::map<std::u16string, WakeResult> wakeResults;        // row key -> result
  // The last update an update check found, with its download data when the panel's own manifest
  // check found it (the host's answer carries none), and the version it was checked against.
  std::optional<UpdateInfo> updateCheckResult;
  std::string updateCheckCurrentVersion;

  float spinnerAngle = 0;
  bool explicitCheckFlag = false;
  bool silentCheckFlag = false;
  bool guideFlag = false;
  std::int64_t counterFrequency = 0;
  std::int64_t lastTick = 0;

  // The client size in pixels as the last layout read it (the window's client rectangle).
  int clientWidth = 0;
  int clientHeight = 0;

  int selectedAddress = 0;  // index into status.direct.addresses
  PanelStatus status;
  std::vector<PanelPeer> peers;
  QrSymbol shareQr;
  QrSymbol directQr;
};

PanelState& Panel();

// The text of UI string `id` in the panel's language (the language of the status snapshot).
std::u16string PanelString(int id);

}  // namespace brindle
