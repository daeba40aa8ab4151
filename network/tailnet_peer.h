// One node of the user's tailnet as this system sees it: from Tailscale's status, from the
// discovery probe, or from the Wake-on-LAN cache. Each producer fills its own fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "network/lan_interface.h"

namespace brindle {

struct TailnetPeer {
  std::string key;      // Tailscale "ID"; discovery falls back to the DNS name.
  std::string name;     // "HostName"; discovery: the device's own name.
  std::string dns;      // "DNSName" without its trailing dot.
  std::string os;
  std::string curAddr;  // The direct endpoint in use; empty while relayed or idle.
  std::string relay;    // The relay (DERP) region the node is homed on.
  std::string url;      // "https://" + dns + ":7443", set by discovery.
  std::string deviceType;
  std::string lastSeen;
  bool online = true;
  bool active = false;
  bool live = true;      // The peer answered the discovery probe.
  bool viewing = false;  // The peer reports that this caller views it.
  std::optional<int> latencyMs;
  std::string networkPath;
  std::vector<std::string> tailscaleIPs;
  std::vector<LanInterface> lan;
};

// "direct" when the peer has a direct endpoint, "relay:" + region while an active connection
// goes through a relay, else empty. The one rule for every place that shows the path.
std::string PeerNetworkPath(const TailnetPeer& peer);

}  // namespace brindle
