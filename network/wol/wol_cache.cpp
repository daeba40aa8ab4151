/*
 * Stores discovered peers as JSON members of the settings and later finds one of them from text a
 * user typed. SaveWolCache merges live peers into the stored object, and LoadWolCache parses that
 * object afresh on each call, so no copy is kept in memory. MatchWakeTarget ranks the loaded
 * entries, and its result is what LanCandidatesForMac takes as `device` to choose the interfaces
 * to wake.
 */
#include "network/wol/wol_cache.h"

#include <cctype>
#include <chrono>

#include "foundation/settings_store.h"
#include "foundation/text.h"
#include "network/wol/lan_address.h"
#include "network/wol/lan_interfaces.h"

namespace brindle {
namespace {

constexpr char kWolPeersKey[] = "wolPeers";

// The casts matter: std::isspace is undefined for negative values, which UTF-8 bytes become where
// char is signed. Text of spaces alone gives an empty string.
std::string TrimSpaces(std::string_view text) {
  std::size_t start = 0, end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(start, end - start));
}

// A name and a valid MAC are required; the other fields fall back to defaults.
std::optional<WolCacheEntry> ReadCacheMember(const JsonMember& member) {
  JsonRef value = member.value;
  if (!IsJsonObject(value)) return std::nullopt;
  WolCacheEntry entry;
  entry.key = member.key;
  entry.name = ReadJsonStringMember(value, "name", "");
  // Kept in normalized form, so that MatchRank can compare it with the normalized user input by
  // plain equality.
  const auto mac = NormalizeMacAddress(ReadJsonStringMember(value, "mac", ""));
  if (entry.name.empty() || !mac) return std::nullopt;
  entry.mac = *mac;
  entry.dns = ReadJsonStringMember(value, "dns", "");
  entry.deviceType = ReadJsonStringMember(value, "deviceType", "laptop");
  entry.ip = ReadJsonStringMember(value, "ip", "");
  entry.broadcast = ReadJsonStringMember(value, "broadcast", "");
  entry.subnet = ReadJsonStringMember(value, "subnet", "");
  JsonRef updatedAt = FindJsonMember(value, "updatedAt");
  entry.updatedAt = IsJsonInteger(updatedAt) ? ReadJsonInt64(updatedAt, 0) : 0;
  JsonRef lan = FindJsonMember(value, "lan");
  if (IsJsonArray(lan)) {
    for (const JsonValue& element : lan->elements) {
      // An element that does not parse is dropped alone; the rest of the array is kept.
      if (auto parsed = ReadLanInterfaceJson(element)) entry.lan.push_back(std::move(*parsed));
    }
  }
  // Without a usable "lan" array, one interface is built from the entry's own fields. If those do
  // not qualify either, the entry is still returned: it can be matched but offers nothing to wake.
  if (entry.lan.empty() && ParseCanonicalIpv4(entry.ip) && IsUsableBroadcast(entry.broadcast)) {
    entry.lan.push_back(LanInterface{.mac = entry.mac, .ip = entry.ip, .broadcast = entry.broadcast, .subnet = entry.subnet});
  }
  return entry;
}

// The stored form, members in their fixed order.
JsonValue StoredEntry(const TailnetPeer& peer, std::int64_t now) {
  JsonValue entry = MakeJsonObject();
  // Needs a non-empty `lan`, since front() of an empty vector is undefined; SaveWolCache skips
  // such peers.
  const LanInterface& first = peer.lan.front();
  // The DNS name stands in for a missing name because ReadCacheMember rejects an entry without
  // one.
  SetJsonStringMember(entry, "name", peer.name.empty() ? peer.dns : peer.name);
  SetJsonStringMember(entry, "dns", peer.dns);
  SetJsonStringMember(entry, "deviceType", peer.deviceType.empty() ? "laptop" : peer.deviceType);
  // The first interface is written twice: into the entry itself here, and as the first element of
  // "lan" below.
  WriteLanInterfaceJson(entry, first);
  SetJsonMember(entry, "updatedAt", MakeJsonInt64(now));
  JsonRef lan = AddJsonArrayMember(entry, "lan");
  for (const LanInterface& interface : peer.lan) WriteLanInterfaceJson(AppendJsonObject(lan), interface);
  return entry;
}

// Rank of the first rule that holds (lower is stronger); none when the entry does not match.
std::optional<int> MatchRank(const WolCacheEntry& entry, const std::string& lowered, const std::optional<std::string>& mac) {
  // A MAC on any interface is the strongest match. One that matches none does not end the search:
  // the text rules below still run.
  if (mac) {
    if (entry.mac == *mac) return 0;
    for (const LanInterface& lan : entry.lan) {
      if (lan.mac == *mac) return 0;
    }
  }
  const std::string key = ToLowerAscii(entry.key);
  const std::string name = ToLowerAscii(entry.name);
  const std::string dns = ToLowerAscii(entry.dns);
  if (key == lowered) return 1;
  if (name == lowered) return 2;
  if (dns == lowered) return 3;
  // "desk.example.net" gives "desk". Without a dot, find returns npos and the whole name is the
  // label.
  const std::string label = dns.substr(0, dns.find('.'));
  if (!label.empty() && label == lowered) return 4;
  // An empty search text would be found in every name, which is why MatchWakeTarget turns it away
  // beforehand.
  if (name.find(lowered) != std::string::npos || dns.find(lowered) != std::string::npos) return 5;
  return std::nullopt;
}

}  // namespace

std::vector<WolCacheEntry> LoadWolCache() {
  std::vector<WolCacheEntry> entries;
  const JsonValue settings = LoadSettings();
  JsonRef peers = FindJsonMember(settings, kWolPeersKey);
  if (!IsJsonObject(peers)) return entries;
  for (const JsonMember& member : peers->members) {
    if (auto entry = ReadCacheMember(member)) entries.push_back(std::move(*entry));
  }
  return entries;
}

void SaveWolCache(const std::vector<TailnetPeer>& peers) {
  // Settings are not written at all when no peer qualifies.
  bool any = false;
  for (const TailnetPeer& peer : peers) any = any || (peer.live && !peer.lan.empty());
  if (!any) return;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  SaveSettings(
      [&](JsonRef settings) {
        JsonRef cache = FindJsonMember(settings, kWolPeersKey);
        if (!IsJsonObject(cache)) cache = AddJsonObjectMember(settings, kWolPeersKey);
        for (const TailnetPeer& peer : peers) {
          const std::string key = peer.key.empty() ? peer.dns : peer.key;
          if (!peer.live || peer.lan.empty() || key.empty()) continue;
          // The whole member is replaced, so interfaces from an earlier discovery do not linger.
          // Skipped peers keep what was stored before.
          SetJsonMember(cache, key.c_str(), StoredEntry(peer, now));
        }
      },
      nullptr);
}

std::optional<WolCacheEntry> MatchWakeTarget(std::string_view text) {
  const std::string trimmed = TrimSpaces(text);
  if (trimmed.empty()) return std::nullopt;
  std::vector<WolCacheEntry> cache = LoadWolCache();
  const std::string lowered = ToLowerAscii(trimmed);
  const auto mac = NormalizeMacAddress(trimmed);
  std::optional<std::size_t> best;
  int bestRank = 0;
  for (std::size_t i = 0; i < cache.size(); ++i) {
    const auto rank = MatchRank(cache[i], lowered, mac);
    // Strictly lower, so the earlier entry survives a tie: ranks 5, 3, 3 select the second entry.
    // bestRank means nothing until `best` is set.
    if (rank && (!best || *rank < bestRank)) {
      best = i;
      bestRank = *rank;
    }
  }
  if (!best) return std::nullopt;
  return std::move(cache[*best]);
}

std::vector<LanInterface> LanCandidatesForMac(std::string_view text, const std::optional<WolCacheEntry>& device) {
  const auto mac = NormalizeMacAddress(TrimSpaces(text));
  if (!mac) return device ? device->lan : std::vector<LanInterface>{};
  if (!device) return {};
  // The device may have been matched by name although the text is a MAC. If no interface carries
  // that MAC, the result is empty rather than a different interface.
  for (const LanInterface& lan : device->lan) {
    if (lan.mac == *mac) return {lan};
  }
  return {};
}

}  // namespace brindle
