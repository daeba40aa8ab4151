// The Wake-on-LAN cache: the LAN facts of every device discovery found awake, kept in
// settings.json under "wolPeers" so that the device can be woken once it sleeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/lan_interface.h"
#include "network/tailnet_peer.h"

namespace brindle {

struct WolCacheEntry {
  std::string key;  // The member name: the Tailscale ID, else the DNS name.
  std::string name;
  std::string dns;
  std::string deviceType = "laptop";
  std::string mac, ip, broadcast, subnet;  // Those of the first LAN entry.
  std::vector<LanInterface> lan;
  std::int64_t updatedAt = 0;  // Seconds since 1970 UTC.
};

// Malformed members are skipped.
std::vector<WolCacheEntry> LoadWolCache();
// Adds or replaces the entry of every live peer with LAN facts; nothing is ever removed. Save
// errors are ignored: the cache is refreshed by the next discovery.
void SaveWolCache(const std::vector<TailnetPeer>& peers);
// The cached device a user's text names: its MAC, key, name, DNS name, first DNS label, or a part
// of its name or DNS name, in that order of strength; the earlier entry wins a tie.
std::optional<WolCacheEntry> MatchWakeTarget(std::string_view text);
// The LAN entries to wake for a user's text: the device's entry with that MAC when the text is
// one, else all of the device's entries.
std::vector<LanInterface> LanCandidatesForMac(std::string_view text, const std::optional<WolCacheEntry>& device);

}  // namespace brindle
