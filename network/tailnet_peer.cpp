#include "network/tailnet_peer.h"

#include "foundation/text.h"

namespace brindle {

std::string PeerNetworkPath(const TailnetPeer& peer) {
  if (!TrimWhitespace(peer.curAddr).empty()) return "direct";
  const std::string relay = TrimWhitespace(peer.relay);
  if (peer.active && !relay.empty()) return "relay:" + relay;
  return {};
}

}  // namespace brindle
