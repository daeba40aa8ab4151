// The members of the host's status and peers JSON the panel reads; a missing member, or one of
// the wrong kind, keeps its default.
#include "foundation/text.h"
#include "panel/host_client/panel_host_client.h"

namespace brindle {
namespace {

// A string member is taken even when it is empty; the fallback serves only a missing member or
// another kind.
std::u16string WideMember(JsonRef object, const char* key, const std::u16string& fallback = {}) {
  const JsonRef member = FindJsonMember(object, key);
  return IsJsonString(member) ? Utf8ToWide(member->string) : fallback;
}

int IntMember(JsonRef object, const char* key, int fallback) {
  const JsonRef member = FindJsonMember(object, key);
  return IsJsonNumber(member) ? static_cast<int>(ReadJsonInt64(member, fallback)) : fallback;
}

// Each field falls back to what out already holds, so reading over defaults keeps them. Addresses
// are appended, so out should start with an empty list.
void ReadDirect(JsonRef direct, PanelDirectStatus& out) {
  out.enabled = ReadJsonBoolMember(direct, "enabled", out.enabled);
  out.port = IntMember(direct, "port", out.port);
  out.error = WideMember(direct, "error", out.error);
  const JsonRef addresses = FindJsonMember(direct, "addresses");
  // The fields read above stay in place when there is no list.
  if (!IsJsonArray(addresses)) return;
  for (const JsonValue& entry : addresses->elements) {
    if (!IsJsonObject(entry)) continue;
    // A label or link that is missing becomes an empty string; the address itself is still listed.
    out.addresses.push_back({WideMember(entry, "label"), WideMember(entry, "url"), WideMember(entry, "shareUrl")});
  }
}

void ReadUpdate(JsonRef update, PanelUpdateStatus& out) {
  out.state = ReadJsonStringMember(update, "state", out.state);
  out.current = ReadJsonStringMember(update, "current", out.current);
  out.available = ReadJsonStringMember(update, "available", out.available);
  out.progress = ReadJsonDoubleMember(update, "progress", out.progress);
}

// Accepts ASCII letters, digits, hyphens and dots, so "pc-1.lan" passes while "pc_1" and "pc/1" do
// not. ReadPeerEntry puts the name into a URL, and this keeps out characters that would change the
// URL's structure.
bool IsDnsName(const std::u16string& dns) {
  for (char16_t c : dns) {
    const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                         c == u'-' || c == u'.';
    if (!allowed) return false;
  }
  return !dns.empty();
}

}  // namespace

// Overwrites only what the JSON supplies and leaves the rest of status alone. Pass a fresh status:
// the session ids are appended, and the virtual display flag is set but not cleared.
void ReadPanelStatus(JsonRef root, PanelStatus& status) {
  status.name = WideMember(root, "name", status.name);
  status.networkError = WideMember(root, "networkError", status.networkError);
  status.url = WideMember(root, "url", status.url);
  const JsonRef displays = FindJsonMember(root, "displays");
  if (IsJsonArray(displays)) {
    // Counts each element, while the loop stops at the first virtual display: with three displays
    // of which the second is virtual, displays is 3 and the id is that of the second.
    status.displays = static_cast<int>(displays->elements.size());
    for (const JsonValue& entry : displays->elements) {
      if (IsJsonObject(entry) && ReadJsonBoolMember(entry, "isVirtual", false)) {
        status.hasVirtualDisplay = true;
        status.virtualDisplayId = ReadJsonStringMember(entry, "id", "virtual");
        break;
      }
    }
  }
  status.connections = IntMember(root, "connections", status.connections);
  status.launchAtLogin = ReadJsonBoolMember(root, "launchAtLogin", status.launchAtLogin);
  status.remoteUnlock = ReadJsonBoolMember(root, "remoteUnlock", status.remoteUnlock);
  status.virtualDisplayDriverInstalled =
      ReadJsonBoolMember(root, "virtualDisplayDriverInstalled", status.virtualDisplayDriverInstalled);
  const JsonRef direct = FindJsonMember(root, "direct");
  if (IsJsonObject(direct)) ReadDirect(direct, status.direct);
  const std::string deviceType = ReadJsonStringMember(root, "deviceType", "");
  // An empty text from the host does not replace the role found on this machine.
  if (!deviceType.empty()) status.deviceType = deviceType;
  status.skippedUpdateVersion = ReadJsonStringMember(root, "skippedUpdateVersion", status.skippedUpdateVersion);
  const JsonRef update = FindJsonMember(root, "update");
  if (IsJsonObject(update)) ReadUpdate(update, status.update);
  const JsonRef sessions = FindJsonMember(root, "sessions");
  if (IsJsonArray(sessions)) {
    for (const JsonValue& entry : sessions->elements) {
      if (!IsJsonObject(entry)) continue;
      const std::string peerId = ReadJsonStringMember(entry, "peerId", "");
      // A session without a peer id is left out, so this list can be shorter than the host's.
      if (!peerId.empty()) status.sessionPeerIds.push_back(peerId);
    }
  }
}

// Reads dns and id first, since they decide whether the entry is kept, and dns later also serves
// as the source for the url and the name.
std::optional<PanelPeer> ReadPeerEntry(JsonRef entry) {
  PanelPeer peer;
  peer.dns = WideMember(entry, "dns");
  peer.id = ReadJsonStringMember(entry, "id", "");
  // The id helps only when dns is empty: an entry with a malformed dns is rejected even if it has
  // an id.
  const bool usable = peer.dns.empty() ? !peer.id.empty() : IsDnsName(peer.dns);
  if (!usable) return std::nullopt;
  const JsonRef latency = FindJsonMember(entry, "latencyMs");
  // latencyMs stays without a value when the host sends no number, which keeps "unknown" apart
  // from 0.
  if (IsJsonNumber(latency)) peer.latencyMs = static_cast<int>(ReadJsonInt64(latency, 0));
  peer.url = WideMember(entry, "url");
  if (peer.url.empty() && !peer.dns.empty()) peer.url = u"https://" + peer.dns + u":7443";
  // Anything but an exact "desktop", a missing type included, becomes "laptop", so the field holds
  // one of two values.
  peer.deviceType = ReadJsonStringMember(entry, "deviceType", "") == "desktop" ? "desktop" : "laptop";
  peer.viewing = ReadJsonBoolMember(entry, "viewing", false);
  // Counts as available unless the host says otherwise, whereas viewing and canWake need an
  // explicit true.
  peer.available = ReadJsonBoolMember(entry, "available", true);
  peer.canWake = ReadJsonBoolMember(entry, "canWake", false);
  peer.mac = ReadJsonStringMember(entry, "mac", "");
  peer.lastSeen = ReadJsonStringMember(entry, "lastSeen", "");
  // The dns name stands in when the name is missing or not a string; an empty name from the host
  // is kept.
  peer.name = WideMember(entry, "name", peer.dns);
  peer.networkPath = ReadJsonStringMember(entry, "networkPath", "");
  return peer;
}

}  // namespace brindle
