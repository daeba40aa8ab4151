// What the host takes from "tailscale status --json": this machine's tailnet name and
// addresses, the certificate domains, the other nodes, and the readiness state with the
// message the user sees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "network/tailnet_peer.h"

namespace brindle {

// The HTTPS port Tailscale serves the host on, and the local server it forwards to.
constexpr int kTailscaleServePort = 7443;
inline constexpr char kTailscaleServeTarget[] = "http://127.0.0.1:17581";

struct TailnetStatus {
  std::string host;  // The DNS name without its trailing dot, ":7443"; empty until ready.
  std::string ipv4;
  std::string networkError;  // Written by the host's refresh, not here.
  std::vector<std::string> addresses;
  std::vector<std::string> certDomains;
  std::vector<TailnetPeer> peers;
};

enum TailscaleState : int {
  kTailscaleReady = 0,
  kTailscaleReconnecting = 1,  // Transient: try again soon.
  kTailscaleNeedsUser = 2,     // The user must act (install, log in, change the admin console).
};

struct TailscaleStatus : TailnetStatus {
  int state = kTailscaleReady;
  std::string message;  // Empty when ready.
};

bool IsTailscaleReady(const TailscaleStatus& status);
// The state decided from the text of "status --json" (a command that ran and succeeded).
TailscaleStatus ParseTailscaleStatus(std::string_view statusJson);
// Runs "status --json" and parses it; a failed command keeps its state and message.
TailscaleStatus QueryTailscaleStatus();

}  // namespace brindle
