/*
 * Sends one blocking HTTPS request to a peer and reduces the outcome to true with `via`, or false
 * with `message`. RelayWake runs straight down: check the host, open the WinHTTP handles, send the
 * JSON body, then read the status and the answer. A failure before the answer leaves through Fail;
 * a refusal by the peer gets its message from the answer itself.
 */
#include "network/wol/wake_relay.h"

#include "foundation/json_parser.h"
#include "foundation/json_writer.h"
#include "foundation/text.h"
#include "network/peers/peer_https.h"

namespace brindle {
namespace {

// A relay sends a datagram and answers; more patience than a probe, still bounded.
constexpr int kResolveTimeoutMs = 2000;
constexpr int kConnectTimeoutMs = 2000;
constexpr int kSendTimeoutMs = 3000;
constexpr int kReceiveTimeoutMs = 5000;
constexpr std::size_t kMaxRelayBodyBytes = 0x8000;

// Returns false so that a caller can store the reason and leave in one statement.
bool Fail(std::string& message, const char* text) {
  message = text;
  return false;
}

}  // namespace

bool RelayWake(const std::string& host, const std::string& mac, const std::string& broadcast, std::string& via,
               std::string& message) {
  // The host is later joined into a raw header string, where a stray line break would start
  // another header, so its form is checked first.
  if (!IsValidPeerDnsName(host)) return Fail(message, "Invalid relay host name.");
  ScopedInternetHandle session(
      WinHttpOpen(u"Brindle", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Fail(message, "Could not open WinHTTP session.");
  // Set on the session before the other handles exist, because they inherit these values.
  WinHttpSetTimeouts(session.get(), kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, kReceiveTimeoutMs);
  const std::u16string wideHost = Utf8ToWide(host);
  ScopedInternetHandle connection(WinHttpConnect(session.get(), wideHost.c_str(), kPeerHttpsPort, 0));
  // A failed connection gives a null request, so one check covers both. Neither call contacts the
  // peer yet: an unreachable host shows up at the send, as "Relay peer did not respond."
  ScopedInternetHandle request(connection ? WinHttpOpenRequest(connection.get(), u"POST", u"/api/wake", nullptr,
                                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                               WINHTTP_FLAG_SECURE)
                                          : nullptr);
  if (!request) return Fail(message, "Could not connect to relay peer.");
  // A 3xx answer then arrives as its own status and counts as a failure. This must be set before
  // the send.
  DWORD feature = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof(feature));

  JsonValue body = MakeJsonObject();
  SetJsonStringMember(body, "mac", mac);
  if (!broadcast.empty()) SetJsonStringMember(body, "broadcast", broadcast);
  std::string text = SerializeJson(body, false);
  const std::u16string headers = Utf8ToWide("Origin: https://" + host + ":" + std::to_string(kPeerHttpsPort) +
                                            "\r\nContent-Type: application/json");
  // A header length of -1 lets WinHTTP measure the zero-terminated string. The body size is given
  // twice, as the part sent now and as the total, so no further write follows.
  if (!WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(-1), text.data(),
                          static_cast<DWORD>(text.size()), static_cast<DWORD>(text.size()), 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return Fail(message, "Relay peer did not respond.");
  }
  // Stays 0 if the status cannot be read, which ends in the failure branch.
  DWORD status = 0;
  DWORD size = sizeof(status);
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  std::string answerText;
  bool overLimit = false;
  ReadPeerBody(request.get(), kMaxRelayBodyBytes, answerText, overLimit);
  const JsonValue answer = ParseJson(answerText);
  if (status == 200) {
    via = IsJsonObject(answer) ? ReadJsonStringMember(answer, "via", "") : "";
    return true;
  }
  // A 502 with {"error":"busy"} gives "busy"; a 502 whose body is no JSON object gives "Relay peer
  // returned HTTP 502."
  const std::string error = IsJsonObject(answer) ? ReadJsonStringMember(answer, "error", "") : "";
  message = !error.empty() ? error : "Relay peer returned HTTP " + std::to_string(status) + ".";
  return false;
}

}  // namespace brindle
