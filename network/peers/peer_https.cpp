#include "network/peers/peer_https.h"

#include "foundation/json_parser.h"
#include "foundation/text.h"

namespace brindle {
namespace {

// Agent, no proxy, and time-outs that keep one probe of an unreachable peer short.
constexpr int kResolveTimeoutMs = 1500;
constexpr int kConnectTimeoutMs = 1500;
constexpr int kSendTimeoutMs = 2000;
constexpr int kReceiveTimeoutMs = 2000;
// A device record is a few hundred bytes; anything far larger is not one of ours.
constexpr std::size_t kMaxPeerBodyBytes = 0x8000;
constexpr DWORD kReadPieceBytes = 2048;

HINTERNET CreatePeerSession() {
  HINTERNET session = WinHttpOpen(u"Brindle", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) return nullptr;
  WinHttpSetTimeouts(session, kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, kReceiveTimeoutMs);
  return session;
}

}  // namespace

HINTERNET SharedPeerSession() {
  static const HINTERNET session = CreatePeerSession();  // Thread-safe one-time initialisation.
  return session;
}

bool ReadPeerBody(HINTERNET request, std::size_t limitBytes, std::string& body, bool& overLimit) {
  overLimit = false;
  char piece[kReadPieceBytes];
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request, piece, sizeof(piece), &read)) return false;
    if (read == 0) return true;
    body.append(piece, read);
    if (body.size() > limitBytes) {
      overLimit = true;
      return true;
    }
  }
}

JsonValue PeerHttpsRequest(HINTERNET connection, const std::string& host, const std::string& path, bool usePost) {
  const std::u16string widePath = Utf8ToWide(path);
  ScopedInternetHandle request(WinHttpOpenRequest(connection, usePost ? u"POST" : u"GET", widePath.c_str(), nullptr,
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                  WINHTTP_FLAG_SECURE));
  if (!request) return {};
  DWORD feature = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof(feature));
  // A POST is a cross-host request to the peer's gate, which wants a same-origin Origin.
  const std::u16string origin = Utf8ToWide("Origin: https://" + host + ":" + std::to_string(kPeerHttpsPort));
  const BOOL sent = usePost ? WinHttpSendRequest(request.get(), origin.c_str(), static_cast<DWORD>(-1), nullptr, 0, 0, 0)
                            : WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0, 0);
  if (!sent || !WinHttpReceiveResponse(request.get(), nullptr)) return {};
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
      status != 200) {
    return {};
  }
  std::string body;
  bool overLimit = false;
  if (!ReadPeerBody(request.get(), kMaxPeerBodyBytes, body, overLimit) || overLimit) return {};
  return ParseJson(body);
}

bool QueryPeerViewing(const std::string& host, bool usePost) {
  if (!IsValidPeerDnsName(host)) return false;
  HINTERNET session = SharedPeerSession();
  if (session == nullptr) return false;
  const std::u16string wideHost = Utf8ToWide(host);
  ScopedInternetHandle connection(WinHttpConnect(session, wideHost.c_str(), kPeerHttpsPort, 0));
  if (!connection) return false;
  const JsonValue answer = PeerHttpsRequest(connection.get(), host, "/api/control-state", usePost);
  return IsJsonObject(answer) && ReadJsonBoolMember(answer, "viewing", false);
}

bool IsValidPeerDnsName(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

bool IsSupportedPeerOs(std::string_view os) {
  const std::string lower = ToLowerAscii(std::string(os));
  return lower == "macos" || lower == "windows" || lower == "linux";
}

}  // namespace brindle
