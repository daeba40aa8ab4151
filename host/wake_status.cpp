#include "host/wake_status.h"

#include "network/wol/lan_interfaces.h"
#include "network/wol/wol_cache.h"

namespace brindle {
namespace {

// Tailscale's zero time, printed for a node it has never seen.
constexpr std::string_view kZeroTimePrefix = "0001-";

struct WakeablePeer {
  const WolCacheEntry* device;
  const LanInterface* lan;
  std::string lastSeen;
};

std::vector<WakeablePeer> WakeablePeers(const std::vector<WolCacheEntry>& cache, const TailnetStatus& tailnet,
                                        const std::vector<LanInterface>& local) {
  std::vector<WakeablePeer> result;
  for (const WolCacheEntry& device : cache) {
    const TailnetPeer* node = nullptr;
    for (const TailnetPeer& peer : tailnet.peers) {
      if (peer.key == device.key || (!device.dns.empty() && peer.dns == device.dns)) {
        node = &peer;
        break;
      }
    }
    if (node && node->online) continue;  // Awake: nothing to wake.
    const LanInterface* reachable = nullptr;
    for (const LanInterface& lan : device.lan) {
      if (IsOnLocalLan(local, lan.subnet, lan.ip)) {
        reachable = &lan;
        break;
      }
    }
    if (reachable == nullptr) continue;
    result.push_back({&device, reachable, node ? node->lastSeen : ""});
  }
  // Insertion sort by name: stable and byte-wise.
  for (std::size_t i = 1; i < result.size(); ++i) {
    for (std::size_t j = i; j > 0 && result[j].device->name < result[j - 1].device->name; --j) {
      std::swap(result[j], result[j - 1]);
    }
  }
  return result;
}

}  // namespace

void WriteWakeStatusJson(JsonRef status, const TailnetStatus& tailnet, bool direct) {
  const std::vector<LanInterface> local = ListLanInterfaces();
  LanInterfacesJson(AddJsonArrayMember(status, "lan"), local);
  if (direct || local.empty()) return;
  const std::vector<WolCacheEntry> cache = LoadWolCache();
  const std::vector<WakeablePeer> wakeable = WakeablePeers(cache, tailnet, local);
  if (wakeable.empty()) return;
  JsonRef list = AddJsonArrayMember(status, "wakeablePeers");
  for (const WakeablePeer& peer : wakeable) {
    JsonRef entry = AppendJsonObject(list);
    SetJsonStringMember(entry, "id", peer.device->key);
    SetJsonStringMember(entry, "name", peer.device->name);
    SetJsonStringMember(entry, "mac", peer.lan->mac);
    SetJsonStringMember(entry, "broadcast", peer.lan->broadcast);
    SetJsonStringMember(entry, "subnet", peer.lan->subnet);
    if (!peer.device->deviceType.empty()) SetJsonStringMember(entry, "deviceType", peer.device->deviceType);
    if (!peer.lastSeen.empty() && peer.lastSeen.rfind(kZeroTimePrefix, 0) != 0) {
      SetJsonStringMember(entry, "lastSeen", peer.lastSeen);
    }
  }
}

}  // namespace brindle
