// The panel's records of what the host reports: the status snapshot, the Direct Network
// addresses, the tailnet peers and the replies of the wake call. Workers fill fresh copies; the
// UI thread keeps the current ones in the panel state.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brindle {

struct PanelDirectAddress {
  std::u16string label;
  std::u16string url;
  std::u16string shareUrl;
};

struct PanelDirectStatus {
  bool enabled = false;
  int port = 7444;
  std::u16string error;
  std::vector<PanelDirectAddress> addresses;
};

struct PanelUpdateStatus {
  std::string state = "idle";
  std::string current;
  std::string available;
  double progress = 0;
};

struct PanelStatus {
  std::u16string name;
  std::u16string networkError;
  std::u16string url;
  int displays = 0;
  int connections = 0;
  bool ok = false;
  bool launchAtLogin = false;
  bool remoteUnlock = false;
  bool launchWriteFailed = false;
  bool hasVirtualDisplay = false;
  bool virtualDisplayDriverInstalled = false;
  std::string virtualDisplayId;
  PanelDirectStatus direct;
  std::string language;
  std::string deviceType;
  std::string skippedUpdateVersion;
  PanelUpdateStatus update;
  std::vector<std::string> sessionPeerIds;
};

// A status with the defaults that do not come from the host: the system language, this
// machine's role and the service probe.
PanelStatus DefaultPanelStatus();

struct PanelPeer {
  std::u16string name;
  std::u16string dns;
  std::u16string url;
  std::optional<int> latencyMs;
  std::string networkPath;
  std::string deviceType;  // "desktop" or "laptop"
  bool viewing = false;
  std::string id;
  bool available = true;
  bool canWake = false;
  std::string mac;
  std::string lastSeen;

  bool operator==(const PanelPeer&) const = default;
};

struct PeersResult {
  std::vector<PanelPeer> peers;
  bool complete = true;
};

// What a peers round posts: no list when the round failed.
struct PeersRoundRecord {
  std::optional<std::vector<PanelPeer>> peers;
};

struct PanelWakeReply {
  bool ok = false;
  std::string via;
  std::string error;
};

}  // namespace brindle
