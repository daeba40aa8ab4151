#include "host/peers_route.h"

#include <chrono>
#include <string>

#include "foundation/system/device_identity.h"
#include "foundation/system/login_and_update_settings.h"
#include "host/http/http_json_reply.h"
#include "network/peers/peer_discovery.h"
#include "network/peers/peer_https.h"

namespace brindle {
namespace {

// A progressive request answers at the latest after this, found or not.
constexpr std::chrono::milliseconds kProgressiveWait{15000};
// The stop flag wakes no condition variable: waits run in slices this long so that a stopping
// host answers at once.
constexpr std::chrono::milliseconds kStopCheckSlice{50};

// A whole decimal number; 0 when absent or anything else.
std::size_t ParseSeen(const std::string& text) {
  if (text.empty() || text.size() > 9) return 0;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

void WritePeerJson(JsonRef entry, const TailnetPeer& peer) {
  SetJsonStringMember(entry, "id", peer.key);
  SetJsonStringMember(entry, "name", peer.name);
  SetJsonStringMember(entry, "dns", peer.dns);
  SetJsonStringMember(entry, "os", peer.os);
  std::string url = peer.url;
  if (url.empty() && !peer.dns.empty()) url = "https://" + peer.dns + ":" + std::to_string(kPeerHttpsPort);
  SetJsonStringMember(entry, "url", url);
  SetJsonStringMember(entry, "deviceType", peer.deviceType.empty() ? "laptop" : peer.deviceType);
  SetJsonBoolMember(entry, "available", peer.live);
  SetJsonBoolMember(entry, "canWake", !peer.lan.empty());
  SetJsonBoolMember(entry, "viewing", peer.viewing);
  if (!peer.lan.empty()) {
    SetJsonStringMember(entry, "mac", peer.lan.front().mac);
    SetJsonStringMember(entry, "broadcast", peer.lan.front().broadcast);
    SetJsonStringMember(entry, "subnet", peer.lan.front().subnet);
  }
  if (peer.latencyMs) SetJsonIntMember(entry, "latencyMs", *peer.latencyMs);
  if (!peer.networkPath.empty()) SetJsonStringMember(entry, "networkPath", peer.networkPath);
  if (!peer.lastSeen.empty()) SetJsonStringMember(entry, "lastSeen", peer.lastSeen);
}

// Starts a discovery unless one runs or the last complete one already answers a first look.
void StartDiscoveryIfNeeded(PeerDiscoveryState& state, std::vector<TailnetPeer> tailnetPeers, std::size_t seen) {
  std::thread previous;
  {
    std::lock_guard lock(state.mutex);
    if (state.running || (state.complete && seen != 0)) return;
    previous = std::move(state.worker);
    state.running = true;
    state.complete = false;
    state.peers.clear();
    state.worker = std::thread([owner = state.shared_from_this(), peers = std::move(tailnetPeers)]() mutable {
      DiscoveryWorker(*owner, std::move(peers));
    });
  }
  if (previous.joinable()) previous.join();  // It has ended: running was clear.
}

}  // namespace

PeerDiscoveryState::~PeerDiscoveryState() {
  if (!worker.joinable()) return;
  // The last owner may be the worker itself, ending.
  if (worker.get_id() == std::this_thread::get_id()) {
    worker.detach();
  } else {
    worker.join();
  }
}

void PeerDiscoveryState::Stop(int waitMs) {
  std::unique_lock lock(mutex);
  changed.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !running; });
  std::thread finishing = std::move(worker);
  const bool ended = !running;
  lock.unlock();
  if (!finishing.joinable()) return;
  if (ended) {
    finishing.join();
  } else {
    finishing.detach();
  }
}

void OnDiscoveryProgress(PeerDiscoveryState& state, const std::vector<TailnetPeer>& snapshot) {
  {
    std::lock_guard lock(state.mutex);
    if (snapshot.size() <= state.peers.size()) return;
    state.peers = snapshot;
  }
  state.changed.notify_all();
}

void DiscoveryWorker(PeerDiscoveryState& state, std::vector<TailnetPeer> tailnetPeers) {
  std::vector<TailnetPeer> found =
      DiscoverPeers(tailnetPeers, [&state](const std::vector<TailnetPeer>& snapshot) { OnDiscoveryProgress(state, snapshot); });
  {
    std::lock_guard lock(state.mutex);
    state.peers = std::move(found);
    state.running = false;
    state.complete = true;
  }
  state.changed.notify_all();
}

void WritePeersResponse(HttpResponse& response, const std::vector<TailnetPeer>& peers, bool complete) {
  JsonValue list = MakeJsonArray();
  for (const TailnetPeer& peer : peers) WritePeerJson(AppendJsonObject(list), peer);
  SetResponseHeader(response, "X-Discovery-Complete", complete ? "1" : "0");
  SendJson(response, list, 200);
}

void HandlePeersGet(const HostApiContext& context, PeerDiscoveryState& state, const std::atomic<bool>& stopFlag,
                    HttpRequest& request, HttpResponse& response) {
  if (!context.isLocalRequest(request)) {
    SendJsonError(response, "Local settings required", 403);
    return;
  }
  // Opening the device list also refreshes the update check, at most every 30 minutes.
  if (context.updateManager) {
    MaybeCheckForUpdate(context.updateManager, CurrentUiLanguage(), ReadSkippedUpdateVersion());
  }
  std::vector<TailnetPeer> tailnetPeers;
  bool hasTailnetHost = false;
  {
    std::lock_guard lock(context.hostMutex);
    tailnetPeers = context.tailnetStatus.peers;
    hasTailnetHost = !context.tailnetStatus.host.empty();
  }
  if (!hasTailnetHost) {
    WritePeersResponse(response, {}, true);
    return;
  }
  if (GetQueryParam(request, "progressive") != "1") {
    WritePeersResponse(response, DiscoverPeers(tailnetPeers, {}), true);
    return;
  }
  const std::size_t seen = ParseSeen(GetQueryParam(request, "seen"));
  StartDiscoveryIfNeeded(state, std::move(tailnetPeers), seen);

  std::unique_lock lock(state.mutex);
  const auto deadline = std::chrono::steady_clock::now() + kProgressiveWait;
  while (!stopFlag.load() && state.running && state.peers.size() <= seen) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    state.changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kStopCheckSlice, deadline - now));
  }
  const std::vector<TailnetPeer> snapshot = state.peers;
  const bool complete = !state.running || stopFlag.load();
  lock.unlock();
  WritePeersResponse(response, snapshot, complete);
}

void AddPeersRoute(HttpServer& server, const HostApiContext& context, PeerDiscoveryState& state,
                   const std::atomic<bool>& stopFlag) {
  AddGetRoute(server, "/api/peers", [&context, &state, &stopFlag](HttpRequest& request, HttpResponse& response) {
    HandlePeersGet(context, state, stopFlag, request, response);
  });
}

}  // namespace brindle
