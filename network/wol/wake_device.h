// The wake decision: send the magic packet from here when the device's LAN is one of ours, else
// have a live peer host on that LAN relay it.
#pragma once

#include <string>
#include <vector>

#include "network/lan_interface.h"
#include "network/tailnet_peer.h"

namespace brindle {

struct WakeResult {
  bool ok = false;
  bool relayed = false;
  std::string mac;
  std::string via;      // The device that sent the packet.
  std::string message;  // Empty on success.
  int code = 500;       // HTTP-style: 200, 400, 404, 409, 500, 502.
};

// `candidates` are the device's LAN entries, `broadcast` an optional override, `peers` the
// discovered hosts that may relay, `ownName` this device's name for "via".
WakeResult WakeDevice(const std::vector<LanInterface>& candidates, const std::string& broadcast,
                      const std::vector<TailnetPeer>& peers, const std::string& ownName);

}  // namespace brindle
