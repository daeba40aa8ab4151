// The typed calls of the panel's host client, each on its own session and connection.
#include <string>

#include "foundation/json_parser.h"
#include "foundation/json_writer.h"
#include "foundation/text.h"
#include "panel/host_client/panel_host_client.h"
#include "panel/host_client/winhttp_handles.h"

namespace brindle {
namespace {

// In milliseconds. WinHTTP applies them to the separate phases of a request, so a whole call can
// take longer than the largest of them.
constexpr HostTimeouts kStatusTimeouts{2000, 2000, 2000, 4000};
constexpr HostTimeouts kPeersTimeouts{2000, 2000, 2000, 30000};
constexpr HostTimeouts kWakeTimeouts{2000, 2000, 3000, 12000};
constexpr HostTimeouts kPingTimeouts{1500, 1500, 1500, 3000};
constexpr HostTimeouts kUpdateTimeouts{2000, 2000, 5000, 20000};

std::string JsonBody(const JsonValue& object) { return SerializeJson(object, false); }

JsonValue UpdateRequest(const std::string& path, const std::string& body, bool* answeredOut) {
  // Set before the first return, so a failed connection reports false and not what the caller had
  // in the variable.
  if (answeredOut != nullptr) *answeredOut = false;
  HostConnection host = ConnectToHost(kUpdateTimeouts);
  if (!host.connection) return {};
  // Kept locally, because the text is the only thing that separates a silent host from one that
  // refused.
  std::string error;
  JsonValue reply = HostApiRequest(host.connection.get(), path, body, &error);
  // The host is there when it answered at all, even with a refusal.
  if (answeredOut != nullptr) *answeredOut = static_cast<bool>(reply) || error != "host unavailable";
  return reply;
}

}  // namespace

PanelStatus FetchPanelStatus(std::optional<bool> launchAtLogin) {
  PanelStatus status = DefaultPanelStatus();
  // A requested write counts as failed until the host confirms it, which also covers the return
  // without a connection. With no request it stays false.
  status.launchWriteFailed = launchAtLogin.has_value();
  HostConnection host = ConnectToHost(kStatusTimeouts);
  if (!host.connection) return status;
  if (launchAtLogin) {
    JsonValue body = MakeJsonObject();
    SetJsonBoolMember(body, "launchAtLogin", *launchAtLogin);
    if (HostApiRequest(host.connection.get(), "/api/settings", JsonBody(body), nullptr)) status.launchWriteFailed = false;
  }
  // Sent after the write on the same connection, so the snapshot can already show the new setting.
  // It is fetched even when the write failed.
  JsonValue root = HostApiRequest(host.connection.get(), "/api/status", "", nullptr);
  if (!root) return status;
  ReadPanelStatus(root, status);
  // Set only here: every earlier return gives the defaults with ok false.
  status.ok = true;
  return status;
}

// The result is reversed from what one may expect: no value means the host accepted the settings,
// a string is the error to show.
std::optional<std::string> PostDirectSettings(const std::string& body) {
  HostConnection host = ConnectToHost(kStatusTimeouts);
  if (!host.connection) return std::string("Host unavailable");
  std::string error;
  if (HostApiRequest(host.connection.get(), "/api/direct", body, &error)) return std::nullopt;
  return error.empty() ? std::string("host request failed") : error;
}

// No value means the round failed, while an empty list means the host answered without usable
// peers; callers must keep the two apart. The request is made here and not through HostApiRequest
// because a response header has to be read too.
std::optional<PeersResult> FetchPeers(bool progressive, std::size_t seen) {
  HostConnection host = ConnectToHost(kPeersTimeouts);
  if (!host.connection) return std::nullopt;
  // With progressive set and seen at 3 the path is "/api/peers?progressive=1&seen=3"; otherwise
  // seen is ignored.
  const std::u16string path =
      progressive ? Utf8ToWide("/api/peers?progressive=1&seen=" + std::to_string(seen)) : u"/api/peers";
  ScopedInternetHandle request(WinHttpOpenRequest(host.connection.get(), u"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  if (!request) return std::nullopt;
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  const std::u16string origin = Utf8ToWide("Origin: http://127.0.0.1:" + std::to_string(LocalHostPort()) + "\r\n");
  if (!WinHttpSendRequest(request.get(), origin.c_str(), static_cast<DWORD>(origin.size()), nullptr, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return std::nullopt;
  }
  DWORD status = 0;
  DWORD statusSize = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status,
                           &statusSize, WINHTTP_NO_HEADER_INDEX) ||
      status != 200) {
    return std::nullopt;
  }
  PeersResult result;
  WCHAR complete[16] = {};
  // WinHTTP counts this size in bytes, so it is 32 for the 16 characters.
  DWORD completeSize = sizeof complete;
  // A value too long for the buffer cannot be "0": discovery then counts as complete.
  if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CUSTOM, u"X-Discovery-Complete", complete, &completeSize,
                          WINHTTP_NO_HEADER_INDEX)) {
    result.complete = std::u16string_view(complete) != u"0";
  }
  std::string body;
  if (!ReadResponseBody(request.get(), 8192, 2 * 1024 * 1024, body)) return std::nullopt;
  JsonValue root = ParseJson(body);
  if (!root) return std::nullopt;
  // JSON that is not an array is still a success, with no peers.
  if (IsJsonArray(root)) {
    for (const JsonValue& entry : root.get()->elements) {
      if (!IsJsonObject(entry)) continue;
      // An entry ReadPeerEntry rejects is dropped alone; the rest of the list is kept.
      if (auto peer = ReadPeerEntry(entry)) result.peers.push_back(std::move(*peer));
    }
  }
  return result;
}

// Opens its handles step by step so that each stage can report its own text. The body is read
// whatever the status is, because a refusal carries its reason there.
PanelWakeReply RequestPeerWake(const std::string& target) {
  PanelWakeReply reply;
  ScopedInternetHandle session(WinHttpOpen(u"Brindle", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    reply.error = "Could not open HTTP session.";
    return reply;
  }
  WinHttpSetTimeouts(session.get(), kWakeTimeouts.resolveMs, kWakeTimeouts.connectMs, kWakeTimeouts.sendMs,
                     kWakeTimeouts.receiveMs);
  ScopedInternetHandle connection(WinHttpConnect(session.get(), u"127.0.0.1", LocalHostPort(), 0));
  if (!connection) {
    reply.error = "Could not connect to Brindle host.";
    return reply;
  }
  ScopedInternetHandle request(WinHttpOpenRequest(connection.get(), u"POST", u"/api/wake", nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  JsonValue body = MakeJsonObject();
  SetJsonStringMember(body, "peer", target);
  const std::string text = JsonBody(body);
  const std::u16string headers = Utf8ToWide("Origin: http://127.0.0.1:" + std::to_string(LocalHostPort()) +
                                            "\r\nContent-Type: application/json\r\n");
  // The handle is tested first, so a failed open does not reach the send.
  if (!request ||
      !WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                          const_cast<char*>(text.data()), static_cast<DWORD>(text.size()),
                          static_cast<DWORD>(text.size()), 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    reply.error = "Brindle host did not respond.";
    return reply;
  }
  // Stays 0 when the query fails, which sends the reply down the error path.
  DWORD status = 0;
  DWORD statusSize = sizeof status;
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status,
                      &statusSize, WINHTTP_NO_HEADER_INDEX);
  std::string answer;
  ReadResponseBody(request.get(), 2048, 32768, answer);  // a cut answer is parsed as far as it came
  JsonValue root = ParseJson(answer);
  // Both are needed: a 200 whose JSON lacks a true "ok" is still a failed wake.
  if (status == 200 && IsJsonObject(root) && ReadJsonBoolMember(root, "ok", false)) {
    reply.ok = true;
    reply.via = ReadJsonStringMember(root, "via", "");
    return reply;
  }
  reply.error = IsJsonObject(root) ? ReadJsonStringMember(root, "error", "") : "";
  // Covers an answer that is no JSON object and one without an error text, so a failed reply
  // always has something to show.
  if (reply.error.empty()) reply.error = "Could not send Wake-on-LAN packet.";
  return reply;
}

// Uses the shortest timeouts here. An empty value covers a host that is absent, refuses or answers
// with something unreadable.
JsonValue PingHostStatus() {
  HostConnection host = ConnectToHost(kPingTimeouts);
  if (!host.connection) return {};
  return HostApiRequest(host.connection.get(), "/api/status", "", nullptr);
}

// answeredOut, which may be null, tells whether the host replied at all; an empty result alone
// does not show that.
JsonValue RequestHostUpdateCheck(bool manual, bool* answeredOut) {
  JsonValue body = MakeJsonObject();
  SetJsonBoolMember(body, "manual", manual);
  return UpdateRequest("/api/update/check", JsonBody(body), answeredOut);
}

// Unlike the check, it always goes out as manual, and it hands the host the panel's process id
// along with the wish to relaunch the panel.
JsonValue RequestHostUpdateInstall(std::uint32_t panelPid, bool* answeredOut) {
  JsonValue body = MakeJsonObject();
  SetJsonBoolMember(body, "manual", true);
  SetJsonBoolMember(body, "relaunchPanel", true);
  SetJsonUInt64Member(body, "panelPid", panelPid);
  return UpdateRequest("/api/update/install", JsonBody(body), answeredOut);
}

}  // namespace brindle
