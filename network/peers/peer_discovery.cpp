#include "network/peers/peer_discovery.h"

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/text.h"
#include "network/peers/peer_https.h"
#include "network/tailscale_status.h"
#include "network/wol/lan_interfaces.h"
#include "network/wol/wol_cache.h"

namespace brindle {
namespace {

// Probes at once: enough for a household tailnet in one wave, few enough threads and sockets.
constexpr std::size_t kProbeBatchSize = 16;
// A first answer slower than this may have paid for the TLS handshake; the second one tells the
// latency of the path.
constexpr double kRemeasureAboveMs = 100.0;

struct TimedAnswer {
  JsonValue answer;
  double elapsedMs = 0;
};

TimedAnswer TimedDeviceRequest(HINTERNET connection, const std::string& host) {
  const auto started = std::chrono::steady_clock::now();
  JsonValue answer = PeerHttpsRequest(connection, host, "/api/device", false);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
  return {std::move(answer), elapsed.count()};
}

bool IsOurService(const JsonValue& answer) {
  JsonRef service = FindJsonMember(answer, "service");
  return IsJsonObject(answer) && IsJsonString(service) && service->string == "brindle";
}

std::vector<LanInterface> ReportedLan(JsonRef answer) {
  std::vector<LanInterface> lan;
  JsonRef list = FindJsonMember(answer, "lan");
  if (!IsJsonArray(list)) return lan;
  for (const JsonValue& element : list->elements) {
    if (auto entry = ReadLanInterfaceJson(element)) lan.push_back(std::move(*entry));
  }
  return lan;
}

bool NameBefore(const std::string& a, const std::string& b) {
  const std::string lowerA = ToLowerAscii(a), lowerB = ToLowerAscii(b);
  if (lowerA != lowerB) return lowerA < lowerB;  // Byte-wise, a prefix first.
  return false;
}

bool SortsBefore(const TailnetPeer& a, const TailnetPeer& b) {
  if (a.live != b.live) return a.live;
  if (NameBefore(a.name, b.name)) return true;
  if (NameBefore(b.name, a.name)) return false;
  return a.dns < b.dns;
}

struct ProbeShared {
  std::mutex mutex;
  std::vector<TailnetPeer> results;
};

void ProbeThreadBody(ProbeShared& shared, const DiscoveryProgress& progress, const TailnetPeer& candidate) {
  auto found = ProbePeer(static_cast<bool>(progress), candidate);
  if (!found) return;
  std::vector<TailnetPeer> snapshot;
  {
    std::lock_guard lock(shared.mutex);
    shared.results.push_back(std::move(*found));
    SortDiscoveredPeers(shared.results);
    if (progress) snapshot = shared.results;
  }
  if (progress && !snapshot.empty()) progress(snapshot);
}

// Tailscale's paths of the moment, which may have changed from direct to relayed while probing.
void RefreshNetworkPaths(std::vector<TailnetPeer>& results) {
  const TailscaleStatus status = QueryTailscaleStatus();
  if (!IsTailscaleReady(status)) return;
  std::map<std::string, std::string> byKey, byDns;
  for (const TailnetPeer& node : status.peers) {
    const std::string path = PeerNetworkPath(node);
    if (path.empty()) continue;
    byKey.emplace(node.key, path);
    byDns.emplace(node.dns, path);
  }
  for (TailnetPeer& result : results) {
    if (auto it = byKey.find(result.key); it != byKey.end()) {
      result.networkPath = it->second;
    } else if (auto dns = byDns.find(result.dns); dns != byDns.end()) {
      result.networkPath = dns->second;
    }
  }
}

void AppendCachedDevices(const std::vector<TailnetPeer>& tailnetPeers, std::vector<TailnetPeer>& results) {
  const std::size_t liveCount = results.size();
  for (const WolCacheEntry& cached : LoadWolCache()) {
    if (cached.lan.empty()) continue;
    bool known = false;
    for (std::size_t i = 0; i < liveCount && !known; ++i) {
      const TailnetPeer& r = results[i];
      known = (!cached.key.empty() && (cached.key == r.key || cached.key == r.dns)) ||
              (!cached.dns.empty() && (cached.dns == r.key || cached.dns == r.dns));
    }
    if (known) continue;
    TailnetPeer device;
    device.key = cached.key.empty() ? cached.dns : cached.key;
    device.name = cached.name.empty() ? cached.dns : cached.name;
    device.dns = cached.dns;
    device.url = cached.dns.empty() ? "" : "https://" + cached.dns + ":" + std::to_string(kPeerHttpsPort);
    device.deviceType = cached.deviceType.empty() ? "laptop" : cached.deviceType;
    device.online = false;
    device.live = false;
    device.lan = cached.lan;
    for (const TailnetPeer& node : tailnetPeers) {
      if ((!cached.key.empty() && node.key == cached.key) || (!cached.dns.empty() && node.dns == cached.dns)) {
        device.lastSeen = node.lastSeen;
        break;
      }
    }
    results.push_back(std::move(device));
  }
}

}  // namespace

void SortDiscoveredPeers(std::vector<TailnetPeer>& peers) {
  for (std::size_t i = 1; i < peers.size(); ++i) {
    for (std::size_t j = i; j > 0 && SortsBefore(peers[j], peers[j - 1]); --j) std::swap(peers[j], peers[j - 1]);
  }
}

std::optional<TailnetPeer> ProbePeer(bool hasProgress, const TailnetPeer& candidate) {
  HINTERNET session = SharedPeerSession();
  if (session == nullptr) return std::nullopt;
  const std::u16string wideHost = Utf8ToWide(candidate.dns);
  ScopedInternetHandle connection(WinHttpConnect(session, wideHost.c_str(), kPeerHttpsPort, 0));
  if (!connection) return std::nullopt;
  TimedAnswer first = TimedDeviceRequest(connection.get(), candidate.dns);
  if (!IsOurService(first.answer)) return std::nullopt;
  double latencyMs = first.elapsedMs;
  bool viewing = ReadJsonBoolMember(first.answer, "viewing", false);
  if (latencyMs > kRemeasureAboveMs && !hasProgress) {
    const TimedAnswer second = TimedDeviceRequest(connection.get(), candidate.dns);
    if (IsOurService(second.answer)) {
      latencyMs = second.elapsedMs;
      viewing = ReadJsonBoolMember(second.answer, "viewing", viewing);
    }
  }
  TailnetPeer peer;
  peer.key = candidate.key.empty() ? candidate.dns : candidate.key;
  peer.name = ReadJsonStringMember(first.answer, "name", "");
  if (peer.name.empty()) peer.name = candidate.dns;
  peer.dns = candidate.dns;
  peer.os = candidate.os;
  peer.url = "https://" + candidate.dns + ":" + std::to_string(kPeerHttpsPort);
  peer.deviceType = ReadJsonStringMember(first.answer, "deviceType", "") == "desktop" ? "desktop" : "laptop";
  peer.online = true;
  peer.live = true;
  peer.viewing = viewing;
  peer.latencyMs = static_cast<int>(std::lround(latencyMs));
  peer.networkPath = PeerNetworkPath(candidate);
  peer.lan = ReportedLan(first.answer);
  return peer;
}

std::vector<TailnetPeer> DiscoverPeers(const std::vector<TailnetPeer>& tailnetPeers, const DiscoveryProgress& progress) {
  std::vector<const TailnetPeer*> candidates;
  for (const TailnetPeer& peer : tailnetPeers) {
    if (peer.online && IsSupportedPeerOs(peer.os) && IsValidPeerDnsName(peer.dns)) candidates.push_back(&peer);
  }
  ProbeShared shared;
  for (std::size_t start = 0; start < candidates.size(); start += kProbeBatchSize) {
    std::vector<std::thread> batch;
    const std::size_t end = std::min(candidates.size(), start + kProbeBatchSize);
    for (std::size_t i = start; i < end; ++i) {
      batch.emplace_back(ProbeThreadBody, std::ref(shared), std::cref(progress), *candidates[i]);
    }
    for (std::thread& thread : batch) thread.join();
  }
  std::vector<TailnetPeer> results = std::move(shared.results);
  if (!results.empty()) {
    RefreshNetworkPaths(results);
    SaveWolCache(results);
  }
  AppendCachedDevices(tailnetPeers, results);
  SortDiscoveredPeers(results);
  return results;
}

}  // namespace brindle
