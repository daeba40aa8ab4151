// GET "/api/peers" on the loopback server: the tailnet's hosts of this system and the cached
// devices that can be woken. With "progressive=1" one background discovery runs at a time and
// each request waits for more than the "seen" entries it already shows.
#pragma once

#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "host/host_api_context.h"
#include "host/http/http_server.h"
#include "network/tailnet_peer.h"

namespace brindle {

// How long a stopping host waits for a discovery that is still probing.
constexpr int kDiscoveryStopWaitMs = 300;

// The background discovery and the list it has found so far, shared by RunHost and the running
// worker (create it with std::make_shared). Members are guarded by mutex.
struct PeerDiscoveryState : std::enable_shared_from_this<PeerDiscoveryState> {
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false;
  bool complete = false;
  std::vector<TailnetPeer> peers;
  std::thread worker;

  ~PeerDiscoveryState();
  // At host stop: joins a worker that ends within `waitMs`; a worker still probing then is let
  // go (it owns the state with RunHost and ends within its probes' time-outs), so that a slow
  // peer never holds the host's stop.
  void Stop(int waitMs);
};

// Keeps a snapshot only when it lists more peers than the list shown now: snapshots are handed
// over outside the probes' lock, so an older, shorter one may arrive after a newer one.
void OnDiscoveryProgress(PeerDiscoveryState& state, const std::vector<TailnetPeer>& snapshot);
void DiscoveryWorker(PeerDiscoveryState& state, std::vector<TailnetPeer> tailnetPeers);
void WritePeersResponse(HttpResponse& response, const std::vector<TailnetPeer>& peers, bool complete);
void HandlePeersGet(const HostApiContext& context, PeerDiscoveryState& state, const std::atomic<bool>& stopFlag,
                    HttpRequest& request, HttpResponse& response);
void AddPeersRoute(HttpServer& server, const HostApiContext& context, PeerDiscoveryState& state,
                   const std::atomic<bool>& stopFlag);

}  // namespace brindle
