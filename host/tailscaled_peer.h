// Whether a loopback connection to this host comes from the Tailscale service, whose proxy
// forwards tailnet browsers. Queries the system without any lock; unknown means not the peer.
#pragma once

namespace brindle {

// clientPort: the remote port of the accepted connection; serverPort: the port it reached.
bool IsTailscaledPeer(int clientPort, int serverPort);

}  // namespace brindle
