/*
 * Carries one JSON exchange with the local host over synchronous WinHTTP. ConnectToHost opens the
 * session and connection, HostApiRequest sends on that connection and parses the answer, and
 * ReadResponseBody collects the body under a size cap. Each failure ends as an empty JsonValue
 * plus one of three fixed texts, which callers use to tell an absent host from one that refused.
 */
#include <mutex>
#include <string>

#include "foundation/json_parser.h"
#include "foundation/text.h"
#include "panel/host_client/panel_host_client.h"
#include "panel/host_client/winhttp_handles.h"

namespace brindle {
namespace {

constexpr DWORD kReadChunkBytes = 8192;
constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;  // no answer of the host comes near it

// Built once per process from LocalHostPort.
const std::u16string& RequestHeaders() {
  static std::once_flag once;
  static std::u16string headers;
  std::call_once(once, [] {
    headers = Utf8ToWide("Origin: http://127.0.0.1:" + std::to_string(LocalHostPort()) +
                         "\r\nContent-Type: application/json\r\n");
  });
  return headers;
}

// Lets a failing step set the text and return the empty value in one statement; errorOut may be
// null when the caller does not care why.
JsonValue Fail(std::string* errorOut, const char* message) {
  if (errorOut != nullptr) *errorOut = message;
  return {};
}

}  // namespace

// The result has an empty connection when either handle failed, so callers need to test only that.
// WinHttpConnect does not contact the host yet: a host that is not running shows up when a request
// is sent.
HostConnection ConnectToHost(const HostTimeouts& timeouts) {
  HostConnection host;
  host.session.reset(WinHttpOpen(u"Brindle", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
  if (!host.session) return host;
  WinHttpSetTimeouts(host.session.get(), timeouts.resolveMs, timeouts.connectMs, timeouts.sendMs, timeouts.receiveMs);
  host.connection.reset(WinHttpConnect(host.session.get(), u"127.0.0.1", LocalHostPort(), 0));
  return host;
}

// Reads the body until a read gives 0 bytes; false on a failed read or past the cap.
bool ReadResponseBody(HINTERNET request, DWORD chunkBytes, std::size_t maxBytes, std::string& body) {
  std::string chunk(chunkBytes, '\0');
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request, chunk.data(), chunkBytes, &read)) return false;
    if (read == 0) return true;
    // Only the bytes of this read are appended, as a read may fill just part of the chunk. The cap
    // is tested afterwards, so on false the body keeps what arrived and may exceed maxBytes by up
    // to one chunk.
    body.append(chunk.data(), read);
    if (body.size() > maxBytes) return false;
  }
}

JsonValue HostApiRequest(HINTERNET connection, const std::string& path, const std::string& body,
                         std::string* errorOut) {
  const std::u16string widePath = Utf8ToWide(path);
  ScopedInternetHandle request(WinHttpOpenRequest(connection, body.empty() ? u"GET" : u"POST", widePath.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  if (!request) return Fail(errorOut, "host unavailable");
  // A redirect then comes back as its own 3xx status and fails the test for 200 below.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  const std::u16string& headers = RequestHeaders();
  const auto length = static_cast<DWORD>(body.size());
  // The body goes out with the headers in one call, so its length is given both as the data sent
  // now and as the total. WinHTTP takes a non-const pointer, hence the cast.
  if (!WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                          length > 0 ? const_cast<char*>(body.data()) : nullptr, length, length, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return Fail(errorOut, "host unavailable");
  }
  DWORD status = 0;
  DWORD statusSize = sizeof status;
  // The number flag makes WinHTTP write the status as a DWORD instead of text.
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status,
                           &statusSize, WINHTTP_NO_HEADER_INDEX) ||
      status != 200) {
    return Fail(errorOut, "host request failed");
  }
  std::string reply;
  // A body cut short or over the cap is not parsed at all; it gives the same error as malformed
  // JSON.
  if (!ReadResponseBody(request.get(), kReadChunkBytes, kMaxBodyBytes, reply)) return Fail(errorOut, "invalid response");
  JsonValue parsed = ParseJson(reply);
  if (!parsed) return Fail(errorOut, "invalid response");
  return parsed;
}

}  // namespace brindle
