// The Wake-on-LAN keys of the host status: this machine's LANs ("lan") and, for the local
// server, the cached devices that are offline now and sit on one of them ("wakeablePeers").
#pragma once

#include "foundation/json_value.h"
#include "network/tailscale_status.h"

namespace brindle {

// Appends "lan" and, when `direct` is false, "wakeablePeers" to `status`. The caller holds the
// host lock that guards `tailnet`.
void WriteWakeStatusJson(JsonRef status, const TailnetStatus& tailnet, bool direct);

}  // namespace brindle
