// Finding the other hosts of this system on the tailnet: each plausible online node is asked for
// GET "/api/device" over HTTPS, and devices seen before but offline now come from the
// Wake-on-LAN cache so that they can be woken.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "network/tailnet_peer.h"

namespace brindle {

// Receives the sorted list found so far after each answering probe, on that probe's thread and
// possibly concurrently with another probe's call.
using DiscoveryProgress = std::function<void(const std::vector<TailnetPeer>& peers)>;

// Up to 16 probes at a time; returns after every probe thread has ended. Live hosts first, then
// by name (case-insensitive), then by DNS name.
std::vector<TailnetPeer> DiscoverPeers(const std::vector<TailnetPeer>& tailnetPeers, const DiscoveryProgress& progress);
// One probe; a slow first answer is measured again on the same connection unless progress is
// shown (the user then waits for every probe).
std::optional<TailnetPeer> ProbePeer(bool hasProgress, const TailnetPeer& candidate);
// The order of the discovered list.
void SortDiscoveredPeers(std::vector<TailnetPeer>& peers);

}  // namespace brindle
