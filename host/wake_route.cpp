#include "host/wake_route.h"

#include "foundation/json_parser.h"
#include "foundation/system/device_identity.h"
#include "host/http/http_json_reply.h"
#include "network/peers/peer_discovery.h"
#include "network/wol/lan_address.h"
#include "network/wol/lan_interfaces.h"
#include "network/wol/magic_packet.h"
#include "network/wol/wake_device.h"
#include "network/wol/wol_cache.h"

namespace brindle {
namespace {

constexpr char kInvalidMac[] = "Invalid MAC address. Expected XX:XX:XX:XX:XX:XX.";
constexpr char kSendFailed[] = "Could not send Wake-on-LAN packet.";

void SendWakeSuccess(HttpResponse& response, const std::string& mac, const std::string& via, bool relayed) {
  JsonValue reply = MakeJsonObject();
  SetJsonBoolMember(reply, "ok", true);
  SetJsonStringMember(reply, "mac", mac);
  SetJsonStringMember(reply, "via", via);
  SetJsonBoolMember(reply, "relayed", relayed);
  SendJson(response, reply, 200);
}

// The packet from this machine, to one broadcast or (empty) every local LAN's.
void SendPacketHere(HttpResponse& response, const std::string& mac, const std::string& broadcast) {
  std::string message;
  int code = 500;
  if (!SendMagicPacket(mac, broadcast, message, code)) {
    SendJsonError(response, message.empty() ? kSendFailed : message, code);
    return;
  }
  SendWakeSuccess(response, mac, GetDeviceName(), false);
}

void WakeCachedDevice(const HostApiContext& context, const std::string& peer, HttpResponse& response) {
  const std::optional<WolCacheEntry> device = MatchWakeTarget(peer);
  const std::vector<LanInterface> candidates = LanCandidatesForMac(peer, device);
  if (candidates.empty()) {
    const auto mac = NormalizeMacAddress(peer);
    if (!mac) {
      SendJsonError(response, "No cached MAC address found for '" + peer + "'.", 404);
      return;
    }
    SendPacketHere(response, *mac, "");
    return;
  }
  std::vector<TailnetPeer> tailnetPeers;
  {
    std::lock_guard lock(context.hostMutex);
    tailnetPeers = context.tailnetStatus.peers;
  }
  const std::vector<LanInterface> local = ListLanInterfaces();
  bool onLocalLan = false;
  for (const LanInterface& candidate : candidates) {
    onLocalLan = onLocalLan || IsOnLocalLan(local, candidate.subnet, candidate.ip);
  }
  // Only a live host on the device's LAN can relay, and only a probe tells which are live.
  const std::vector<TailnetPeer> probed = onLocalLan ? std::vector<TailnetPeer>{} : DiscoverPeers(tailnetPeers, {});
  const WakeResult result = WakeDevice(candidates, "", probed, GetDeviceName());
  if (!result.ok) {
    SendJsonError(response, result.message, result.code);
    return;
  }
  SendWakeSuccess(response, result.mac, result.via, result.relayed);
}

}  // namespace

void HandleWakePost(const HostApiContext& context, HttpRequest& request, HttpResponse& response) {
  const JsonValue body = ParseJsonString(request.body);
  if (!IsJsonObject(body)) {
    SendJsonError(response, "Invalid JSON body.", 400);
    return;
  }
  // A tailnet caller may wake a MAC it knows, but not name this host's cached devices.
  const std::string peer = context.isLocalRequest(request) ? ReadJsonStringMember(body, "peer", "") : "";
  if (!peer.empty()) {
    WakeCachedDevice(context, peer, response);
    return;
  }
  const auto mac = NormalizeMacAddress(ReadJsonStringMember(body, "mac", ""));
  if (!mac) {
    SendJsonError(response, kInvalidMac, 400);
    return;
  }
  SendPacketHere(response, *mac, ReadJsonStringMember(body, "broadcast", ""));
}

void AddWakeRoute(HttpServer& server, const HostApiContext& context, bool direct) {
  if (direct) {
    server.AddRoute(HttpRoute{.method = "POST",
                              .pattern = "/api/wake",
                              .streamHandler = [](HttpRequest&, HttpResponse& response, const HttpBodyReader&) {
                                SendJsonError(response, "Tailnet access required.", 403);
                              }});
    return;
  }
  AddPostRoute(server, "/api/wake", [&context](HttpRequest& request, HttpResponse& response) {
    HandleWakePost(context, request, response);
  });
}

}  // namespace brindle
