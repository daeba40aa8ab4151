#include "network/wol/wake_device.h"

#include <optional>

#include "network/wol/lan_address.h"
#include "network/wol/lan_interfaces.h"
#include "network/wol/magic_packet.h"
#include "network/wol/wake_relay.h"

namespace brindle {
namespace {

WakeResult Failure(int code, std::string message) {
  WakeResult result;
  result.code = code;
  result.message = std::move(message);
  return result;
}

WakeResult Success(const std::string& mac, std::string via, bool relayed) {
  WakeResult result;
  result.ok = true;
  result.relayed = relayed;
  result.mac = mac;
  result.via = std::move(via);
  result.code = 200;
  return result;
}

std::string NotOnLanMessage(const std::vector<LanInterface>& candidates) {
  std::string lans;
  for (const LanInterface& candidate : candidates) {
    if (!lans.empty()) lans += ", ";
    lans += candidate.subnet.empty() ? candidate.ip : candidate.subnet;
  }
  return "Not on " + lans + " and no online Brindle peer on that LAN is available to relay Wake-on-LAN.";
}

}  // namespace

WakeResult WakeDevice(const std::vector<LanInterface>& candidates, const std::string& broadcast,
                      const std::vector<TailnetPeer>& peers, const std::string& ownName) {
  if (candidates.empty()) return Failure(404, "No cached LAN interfaces available for Wake-on-LAN.");
  if (!broadcast.empty() && !IsUsableBroadcast(broadcast)) return Failure(400, "Invalid broadcast IPv4 address.");

  const std::vector<LanInterface> local = ListLanInterfaces();
  for (const LanInterface& candidate : candidates) {
    const bool unplaced = candidate.subnet.empty() && candidate.ip.empty();
    if (!unplaced && !IsOnLocalLan(local, candidate.subnet, candidate.ip)) continue;
    std::string message;
    int code = 500;
    if (!SendMagicPacket(candidate.mac, broadcast.empty() ? candidate.broadcast : broadcast, message, code)) {
      return Failure(code, message.empty() ? "Could not send Wake-on-LAN packet." : message);
    }
    return Success(candidate.mac, ownName.empty() ? "This PC" : ownName, false);
  }

  std::optional<std::string> lastFailure;
  for (const LanInterface& candidate : candidates) {
    const std::string& target = broadcast.empty() ? candidate.broadcast : broadcast;
    for (const TailnetPeer& peer : peers) {
      if (!peer.live || peer.dns.empty() || !IsOnLocalLan(peer.lan, candidate.subnet, candidate.ip)) continue;
      std::string via, message;
      if (RelayWake(peer.dns, candidate.mac, target, via, message)) {
        if (via.empty()) via = peer.name.empty() ? peer.dns : peer.name;
        return Success(candidate.mac, via, true);
      }
      lastFailure = message;
    }
  }
  if (lastFailure) return Failure(502, *lastFailure);
  return Failure(409, NotOnLanMessage(candidates));
}

}  // namespace brindle
