// Whether the local web server is published on the tailnet as HTTPS port 7443 of this
// machine's name, and publishing it when nothing else holds that port.
#pragma once

#include <string>
#include <string_view>

#include "network/tailscale_status.h"

namespace brindle {

// The Tailscale admin console page where MagicDNS and HTTPS certificates are switched on; the
// panel looks for it (without its scheme) in the message that asks for them.
inline constexpr char kTailscaleDnsAdminUrl[] = "https://login.tailscale.com/admin/dns";

enum class ServeDecision {
  kFunnelEnabled,      // Port 7443 is open to the public internet: never publish.
  kAlreadyPublished,   // "/" of this host already proxies to the local server.
  kWebPortInUse,       // This host's port 7443 serves something else.
  kTcpPortInUse,       // Port 7443 forwards raw TCP.
  kNeedsCertificates,  // No certificate domain: HTTPS cannot work.
  kPublish,            // Free: run "serve".
};

// The decision for the text of "serve status --json" (text that does not parse reads as {}).
ServeDecision DecideTailscaleServe(std::string_view serveStatusJson, const TailscaleStatus& status);
// True when the web server is published (already, or by the "serve" run now); else a state
// and message as RunTailscale gives them.
bool EnsureTailscaleServe(const TailscaleStatus& status, std::string* message, int* state);

}  // namespace brindle
