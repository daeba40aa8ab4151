/*
 * Sends one HTTP request to the host on the loopback address and gives back its status and body,
 * or the WinHTTP error. LocalHostRequest opens a session, a connection and a request for each
 * call, so calls share no state. FetchHostStatus builds on it and reduces every failure to an
 * empty value, while ConnectionFailureText turns the error of a failed call into words. A status
 * of 0 is what tells callers that no complete answer came.
 */
#include "app/cli/local_host_request.h"

#include "foundation/json_parser.h"
#include "foundation/scoped_internet_handle.h"
#include "foundation/text.h"
#include "platform/windows.h"
#include "platform/winhttp/winhttp.h"

namespace brindle {
namespace {

// These limit the steps before the answer and are the same for every request; the caller chooses
// just the wait for the answer.
constexpr int kResolveTimeoutMs = 1500;
constexpr int kConnectTimeoutMs = 1500;
constexpr int kSendTimeoutMs = 2000;
constexpr DWORD kReadPieceBytes = 4096;
// Replies of the host are small; a larger body is cut here rather than held whole.
constexpr std::size_t kMaxBodyBytes = 0x100000;
constexpr int kStatusTimeoutMs = 3000;

// Must run straight after the failed call, while its error code is still the last one. In `return
// Failed()` the result is built before the local handles are destroyed, so closing them cannot
// change the code it holds.
LocalHostResponse Failed() {
  LocalHostResponse response;
  response.winHttpError = GetLastError();
  return response;
}

}  // namespace

LocalHostResponse LocalHostRequest(std::string_view method, std::string_view path, std::string_view body,
                                   int receiveTimeoutMs) {
  // No proxy, so a proxy set up on the machine is not asked to reach the loopback address. The
  // three handles are closed in reverse order: request, connection, session.
  ScopedInternetHandle session(WinHttpOpen(u"Brindle", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
  if (!session) return Failed();
  WinHttpSetTimeouts(session.get(), kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, receiveTimeoutMs);
  ScopedInternetHandle connection(WinHttpConnect(session.get(), u"127.0.0.1", kCliHostPort, 0));
  if (!connection) return Failed();
  const std::u16string verb = Utf8ToWide(method);
  const std::u16string object = Utf8ToWide(path);
  ScopedInternetHandle request(
      WinHttpOpenRequest(connection.get(), verb.c_str(), object.c_str(), nullptr, nullptr, nullptr, 0));
  if (!request) return Failed();
  // A redirect comes back with its own 3xx status, which the callers treat as a failure because
  // they ask for 200.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy)) return Failed();
  // Sent with every request. The port is written out here and must stay equal to kCliHostPort.
  std::u16string headers = u"Origin: http://127.0.0.1:17581\r\n";
  if (!body.empty()) headers += u"Content-Type: application/json\r\n";
  if (!WinHttpAddRequestHeaders(request.get(), headers.c_str(), static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD)) {
    return Failed();
  }
  // WinHttpSendRequest takes a pointer to non-const data, so the view is copied into a buffer that
  // lives until the response has arrived.
  std::string sent(body);
  if (!WinHttpSendRequest(request.get(), nullptr, 0, sent.empty() ? nullptr : sent.data(),
                          static_cast<DWORD>(sent.size()), static_cast<DWORD>(sent.size()), 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return Failed();
  }
  DWORD statusCode = 0;
  DWORD size = sizeof statusCode;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &statusCode,
                           &size, nullptr)) {
    return Failed();
  }
  LocalHostResponse response;
  char piece[kReadPieceBytes];
  // The size is tested before each read, so the body can pass the limit by one piece at most:
  // 1048576 + 4096 bytes.
  while (response.body.size() <= kMaxBodyBytes) {
    DWORD read = 0;
    // A read that fails midway drops the part already received and reports the error with status
    // 0.
    if (!WinHttpReadData(request.get(), piece, sizeof piece, &read)) return Failed();
    if (read == 0) break;
    response.body.append(piece, read);
  }
  response.status = static_cast<int>(statusCode);
  return response;
}

JsonValue FetchHostStatus() {
  const LocalHostResponse response = LocalHostRequest("GET", "/api/status", "", kStatusTimeoutMs);
  // Not running, too slow and a refusal all look alike to the caller here; commands that must tell
  // them apart use LocalHostRequest.
  if (response.status != 200) return {};
  JsonValue status = ParseJson(response.body);
  if (!IsJsonValueObject(status)) return {};
  return status;
}

std::string ConnectionFailureText(const LocalHostResponse& response, const std::string& timeoutText) {
  if (response.winHttpError == ERROR_WINHTTP_CANNOT_CONNECT) return kNotRunningText;
  if (response.winHttpError == ERROR_WINHTTP_TIMEOUT) return timeoutText;
  return "Could not communicate with Brindle host (WinHTTP error " + std::to_string(response.winHttpError) + ").";
}

}  // namespace brindle
