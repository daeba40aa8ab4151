#include "network/tailscale_status.h"

#include "foundation/json_parser.h"

namespace brindle {
namespace {

std::string WithoutTrailingDot(std::string name) {
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

std::vector<std::string> NonEmptyStrings(JsonRef array) {
  std::vector<std::string> strings;
  if (!IsJsonArray(array)) return strings;
  for (const JsonValue& element : array->elements) {
    std::string text = ReadJsonString(element, "");
    if (!text.empty()) strings.push_back(std::move(text));
  }
  return strings;
}

TailnetPeer PeerFromStatus(JsonRef node) {
  TailnetPeer peer;
  peer.key = ReadJsonStringMember(node, "ID", "");
  peer.name = ReadJsonStringMember(node, "HostName", "");
  peer.dns = WithoutTrailingDot(ReadJsonStringMember(node, "DNSName", ""));
  peer.os = ReadJsonStringMember(node, "OS", "");
  peer.curAddr = ReadJsonStringMember(node, "CurAddr", "");
  peer.relay = ReadJsonStringMember(node, "Relay", "");
  peer.lastSeen = ReadJsonStringMember(node, "LastSeen", "");
  peer.online = ReadJsonBoolMember(node, "Online", false);
  peer.active = ReadJsonBoolMember(node, "Active", false);
  const JsonRef ips = GetJsonMember(node, "TailscaleIPs");
  if (IsJsonArray(ips)) {
    for (const JsonValue& element : ips->elements) {
      if (IsJsonString(element)) peer.tailscaleIPs.push_back(ReadJsonString(element, ""));
    }
  }
  return peer;
}

TailscaleStatus Failed(TailscaleStatus status, int state, const char* message) {
  status.state = state;
  status.message = message;
  return status;
}

}  // namespace

bool IsTailscaleReady(const TailscaleStatus& status) { return status.state == kTailscaleReady; }

TailscaleStatus ParseTailscaleStatus(std::string_view statusJson) {
  TailscaleStatus status;
  const JsonValue root = ParseJson(statusJson);
  const std::string backendState = ReadJsonStringMember(root, "BackendState", "");
  if (backendState == "Starting") return Failed(std::move(status), kTailscaleReconnecting, "Tailscale is reconnecting...");
  if (backendState != "Running") return Failed(std::move(status), kTailscaleNeedsUser, "Connect to Tailscale");

  const JsonRef self = GetJsonMember(root, "Self");
  const std::string dnsName = WithoutTrailingDot(ReadJsonStringMember(self, "DNSName", ""));
  if (dnsName.empty()) return Failed(std::move(status), kTailscaleNeedsUser, "Tailscale DNS unavailable");
  status.host = dnsName + ":" + std::to_string(kTailscaleServePort);
  status.addresses = NonEmptyStrings(GetJsonMember(self, "TailscaleIPs"));
  for (const auto& address : status.addresses) {
    if (address.find(':') == std::string::npos) {
      status.ipv4 = address;
      break;
    }
  }
  if (status.ipv4.empty()) return Failed(std::move(status), kTailscaleNeedsUser, "Tailscale IPv4 unavailable");
  if (!ReadJsonBoolMember(self, "Online", true)) {
    return Failed(std::move(status), kTailscaleReconnecting, "Tailscale is reconnecting...");
  }

  status.certDomains = NonEmptyStrings(GetJsonMember(root, "CertDomains"));
  const JsonRef peers = GetJsonMember(root, "Peer");
  if (IsJsonObject(peers)) {
    for (const JsonMember& member : peers->members) status.peers.push_back(PeerFromStatus(member.value));
  }
  return status;
}

}  // namespace brindle
