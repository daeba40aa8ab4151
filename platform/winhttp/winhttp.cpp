#include "platform/winhttp/winhttp.h"

#include <mutex>
#include <string>

#include "platform/base/kernel_object.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/winhttp/http_transfer.h"

namespace brindle::platform::winhttp {
namespace {

enum class InternetKind { kSession, kConnect, kRequest };

// Every HINTERNET lives in the one handle table; the kind tells a session from a connection
// from a request, as WinHTTP's ERROR_WINHTTP_INCORRECT_HANDLE_TYPE does.
struct InternetObject : KernelObject {
  explicit InternetObject(InternetKind k) : KernelObject(ObjectType::kOther), kind(k) {}
  const InternetKind kind;
};

struct SessionObject : InternetObject {
  SessionObject() : InternetObject(InternetKind::kSession) {}
  std::string agent;
  std::mutex mutex;  // Guards timeouts: a session is shared by threads.
  Timeouts timeouts;
};

struct ConnectObject : InternetObject {
  ConnectObject() : InternetObject(InternetKind::kConnect) {}
  std::string agent;
  Timeouts timeouts;
  std::string host;
  INTERNET_PORT port = 0;
  std::shared_ptr<ConnectionCache> cache;
};

enum class RequestState { kOpen, kSent, kHeadReceived };

struct RequestObject : InternetObject {
  RequestObject() : InternetObject(InternetKind::kRequest) {}
  std::mutex mutex;
  TransferRequest request;
  std::shared_ptr<ConnectionCache> cache;
  RequestState state = RequestState::kOpen;
  std::unique_ptr<HttpTransfer> transfer;
};

template <typename T>
std::shared_ptr<T> Lookup(HINTERNET handle, InternetKind kind) {
  auto object = std::dynamic_pointer_cast<InternetObject>(LookupAnyHandle(handle));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (object->kind != kind) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::string Narrow(LPCWSTR text) { return text ? Utf16ToUtf8(reinterpret_cast<const char16_t*>(text)) : ""; }

std::string NarrowLength(LPCWSTR text, DWORD length) {
  if (text == nullptr) return "";
  if (length == static_cast<DWORD>(-1)) return Narrow(text);
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

// "A: 1\r\nB: 2" into lines; empty lines are dropped.
void AppendHeaderLines(const std::string& text, std::vector<std::string>& headers) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) headers.push_back(std::move(line));
    start = end + 1;
  }
}

BOOL SetRedirectPolicy(TransferRequest& request, DWORD policy) {
  if (policy > WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS) return Fail(ERROR_INVALID_PARAMETER);
  request.followRedirects = policy != WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  request.followHttpsToHttp = policy == WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
  return TRUE;
}

bool ValidTimeout(int value) { return value >= -1; }
int TimeoutMs(int value) { return value <= 0 ? 0 : value; }

}  // namespace
}  // namespace brindle::platform::winhttp

using namespace brindle::platform;
using namespace brindle::platform::winhttp;

HINTERNET WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR /*pszProxyW*/, LPCWSTR /*pszProxyBypassW*/,
                      DWORD dwFlags) {
  if (dwFlags != 0 || (dwAccessType != WINHTTP_ACCESS_TYPE_NO_PROXY && dwAccessType != WINHTTP_ACCESS_TYPE_DEFAULT_PROXY &&
                      dwAccessType != WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto session = std::make_shared<SessionObject>();
  session->agent = Narrow(pszAgentW);
  return InsertHandle(std::move(session));
}

BOOL WinHttpSetTimeouts(HINTERNET hInternet, int nResolveTimeout, int nConnectTimeout, int nSendTimeout,
                        int nReceiveTimeout) {
  if (!ValidTimeout(nResolveTimeout) || !ValidTimeout(nConnectTimeout) || !ValidTimeout(nSendTimeout) ||
      !ValidTimeout(nReceiveTimeout)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const Timeouts timeouts{TimeoutMs(nResolveTimeout), TimeoutMs(nConnectTimeout), TimeoutMs(nSendTimeout),
                          TimeoutMs(nReceiveTimeout)};
  auto object = std::dynamic_pointer_cast<InternetObject>(LookupAnyHandle(hInternet));
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (object->kind == InternetKind::kSession) {
    auto session = std::static_pointer_cast<SessionObject>(object);
    std::lock_guard lock(session->mutex);
    session->timeouts = timeouts;
    return TRUE;
  }
  if (object->kind == InternetKind::kRequest) {
    auto request = std::static_pointer_cast<RequestObject>(object);
    std::lock_guard lock(request->mutex);
    request->request.timeouts = timeouts;
    return TRUE;
  }
  return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
}

HINTERNET WinHttpConnect(HINTERNET hSession, LPCWSTR pswzServerName, INTERNET_PORT nServerPort, DWORD dwReserved) {
  auto session = Lookup<SessionObject>(hSession, InternetKind::kSession);
  if (!session) return nullptr;
  const std::string host = Narrow(pswzServerName);
  if (dwReserved != 0 || host.empty()) {
    SetLastError(host.empty() ? ERROR_WINHTTP_INVALID_URL : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto connect = std::make_shared<ConnectObject>();
  connect->agent = session->agent;
  {
    std::lock_guard lock(session->mutex);
    connect->timeouts = session->timeouts;
  }
  connect->host = host;
  connect->port = nServerPort;
  connect->cache = NewConnectionCache();
  return InsertHandle(std::move(connect));
}

HINTERNET WinHttpOpenRequest(HINTERNET hConnect, LPCWSTR pwszVerb, LPCWSTR pwszObjectName, LPCWSTR /*pwszVersion*/,
                             LPCWSTR /*pwszReferrer*/, LPCWSTR* /*ppwszAcceptTypes*/, DWORD dwFlags) {
  auto connect = Lookup<ConnectObject>(hConnect, InternetKind::kConnect);
  if (!connect) return nullptr;
  if ((dwFlags & ~WINHTTP_FLAG_SECURE) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto request = std::make_shared<RequestObject>();
  TransferRequest& r = request->request;
  r.secure = (dwFlags & WINHTTP_FLAG_SECURE) != 0;
  r.host = connect->host;
  r.port = connect->port != INTERNET_DEFAULT_PORT ? connect->port
                                                  : (r.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  r.method = pwszVerb ? Narrow(pwszVerb) : "GET";
  r.path = Narrow(pwszObjectName);
  if (r.path.empty() || r.path[0] != '/') r.path.insert(0, "/");
  r.agent = connect->agent;
  r.timeouts = connect->timeouts;
  if (r.method.empty() || r.method.find_first_of(" \r\n") != std::string::npos ||
      r.path.find_first_of(" \r\n") != std::string::npos) {
    SetLastError(ERROR_WINHTTP_INVALID_URL);
    return nullptr;
  }
  request->cache = connect->cache;
  return InsertHandle(std::move(request));
}

BOOL WinHttpSetOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength) {
  auto request = Lookup<RequestObject>(hInternet, InternetKind::kRequest);
  if (!request) return FALSE;
  if (dwOption != WINHTTP_OPTION_DISABLE_FEATURE && dwOption != WINHTTP_OPTION_REDIRECT_POLICY) {
    return Fail(ERROR_WINHTTP_INVALID_OPTION);
  }
  if (lpBuffer == nullptr || dwBufferLength != sizeof(DWORD)) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(request->mutex);
  if (request->state != RequestState::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  if (dwOption == WINHTTP_OPTION_REDIRECT_POLICY) return SetRedirectPolicy(request->request, *static_cast<DWORD*>(lpBuffer));
  const DWORD features = *static_cast<const DWORD*>(lpBuffer);
  if (features & WINHTTP_DISABLE_REDIRECTS) request->request.followRedirects = false;
  if (features & WINHTTP_DISABLE_KEEP_ALIVE) request->request.keepAlive = false;
  return TRUE;
}

BOOL WinHttpAddRequestHeaders(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, DWORD /*dwModifiers*/) {
  auto request = Lookup<RequestObject>(hRequest, InternetKind::kRequest);
  if (!request) return FALSE;
  if (lpszHeaders == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(request->mutex);
  if (request->state != RequestState::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  AppendHeaderLines(NarrowLength(lpszHeaders, dwHeadersLength), request->request.headers);
  return TRUE;
}

BOOL WinHttpSendRequest(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                        DWORD dwOptionalLength, DWORD dwTotalLength, DWORD_PTR /*dwContext*/) {
  auto request = Lookup<RequestObject>(hRequest, InternetKind::kRequest);
  if (!request) return FALSE;
  if (dwTotalLength != dwOptionalLength || (dwOptionalLength > 0 && lpOptional == nullptr)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::lock_guard lock(request->mutex);
  if (request->state != RequestState::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  TransferRequest sent = request->request;
  AppendHeaderLines(NarrowLength(lpszHeaders, dwHeadersLength), sent.headers);
  if (dwOptionalLength > 0) sent.body.assign(static_cast<const char*>(lpOptional), dwOptionalLength);
  request->transfer = std::make_unique<HttpTransfer>(sent, request->cache);
  request->state = RequestState::kSent;
  const DWORD error = request->transfer->WaitSent();
  return error == NO_ERROR ? TRUE : Fail(error);
}

BOOL WinHttpReceiveResponse(HINTERNET hRequest, LPVOID lpReserved) {
  auto request = Lookup<RequestObject>(hRequest, InternetKind::kRequest);
  if (!request) return FALSE;
  if (lpReserved != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(request->mutex);
  if (request->state == RequestState::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  const DWORD error = request->transfer->WaitHead();
  if (error != NO_ERROR) return Fail(error);
  request->state = RequestState::kHeadReceived;
  return TRUE;
}

BOOL WinHttpQueryHeaders(HINTERNET hRequest, DWORD dwInfoLevel, LPCWSTR pwszName, LPVOID lpBuffer,
                         LPDWORD lpdwBufferLength, LPDWORD lpdwIndex) {
  auto request = Lookup<RequestObject>(hRequest, InternetKind::kRequest);
  if (!request) return FALSE;
  if (lpdwBufferLength == nullptr || lpdwIndex != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(request->mutex);
  if (request->state != RequestState::kHeadReceived) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  const bool asNumber = (dwInfoLevel & WINHTTP_QUERY_FLAG_NUMBER) != 0;
  std::optional<std::string> value;
  switch (dwInfoLevel & ~WINHTTP_QUERY_FLAG_NUMBER) {
    case WINHTTP_QUERY_STATUS_CODE:
      value = std::to_string(request->transfer->Status());
      break;
    case WINHTTP_QUERY_CONTENT_TYPE:
      value = request->transfer->Header("Content-Type");
      break;
    case WINHTTP_QUERY_CONTENT_LENGTH:
      value = request->transfer->Header("Content-Length");
      break;
    case WINHTTP_QUERY_LOCATION:
      value = request->transfer->Header("Location");
      break;
    case WINHTTP_QUERY_CUSTOM:
      if (pwszName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
      value = request->transfer->Header(Narrow(pwszName));
      break;
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
  if (!value) return Fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
  if (asNumber) {
    if (*lpdwBufferLength < sizeof(DWORD) || lpBuffer == nullptr) {
      *lpdwBufferLength = sizeof(DWORD);
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    *static_cast<DWORD*>(lpBuffer) = static_cast<DWORD>(std::strtoul(value->c_str(), nullptr, 10));
    *lpdwBufferLength = sizeof(DWORD);
    return TRUE;
  }
  const std::u16string wide = Utf8ToUtf16(*value);
  const DWORD needed = static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t));
  if (lpBuffer == nullptr || *lpdwBufferLength < needed) {
    *lpdwBufferLength = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::copy(wide.begin(), wide.end(), static_cast<char16_t*>(lpBuffer));
  static_cast<char16_t*>(lpBuffer)[wide.size()] = u'\0';
  *lpdwBufferLength = needed - sizeof(char16_t);  // Without the terminator, as Windows reports it.
  return TRUE;
}

BOOL WinHttpQueryDataAvailable(HINTERNET hRequest, LPDWORD lpdwNumberOfBytesAvailable) {
  auto request = Lookup<RequestObject>(hRequest, InternetKind::kRequest);
  if (!request) return FALSE;
  std::lock_guard lock(request->mutex);
  if (request->state != RequestState::kHeadReceived) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  std::size_t available = 0;
  const DWORD error = request->transfer->WaitBody(available);
  if (error != NO_ERROR) return Fail(error);
  if (lpdwNumberOfBytesAvailable) *lpdwNumberOfBytesAvailable = static_cast<DWORD>(available);
  return TRUE;
}

BOOL WinHttpReadData(HINTERNET hRequest, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead, LPDWORD lpdwNumberOfBytesRead) {
  auto request = Lookup<RequestObject>(hRequest, InternetKind::kRequest);
  if (!request) return FALSE;
  if (lpdwNumberOfBytesRead == nullptr || (lpBuffer == nullptr && dwNumberOfBytesToRead > 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  *lpdwNumberOfBytesRead = 0;
  std::lock_guard lock(request->mutex);
  if (request->state != RequestState::kHeadReceived) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  if (dwNumberOfBytesToRead == 0) return TRUE;
  std::size_t available = 0;
  const DWORD error = request->transfer->WaitBody(available);
  if (error != NO_ERROR) return Fail(error);
  *lpdwNumberOfBytesRead =
      static_cast<DWORD>(request->transfer->Read(static_cast<char*>(lpBuffer), dwNumberOfBytesToRead));
  return TRUE;
}

BOOL WinHttpCloseHandle(HINTERNET hInternet) {
  if (!std::dynamic_pointer_cast<InternetObject>(LookupAnyHandle(hInternet))) return Fail(ERROR_INVALID_HANDLE);
  RemoveHandle(hInternet);
  return TRUE;
}
