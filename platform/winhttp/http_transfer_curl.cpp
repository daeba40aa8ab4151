// The WinHTTP back end over libcurl's multi interface: one multi handle per transfer, so that a
// WinHTTP call can drive its transfer only as far as it needs (sent, head, some body bytes), and
// one share object per connection handle, which keeps the connections of its requests alive for
// the next one. Certificates are checked against one shared store (trusted_roots.h).
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

#include "platform/base/unique_resource.h"
#include "platform/base/win_errors.h"
#include "platform/winhttp/http_transfer.h"
#include "platform/winhttp/trusted_roots.h"
#include "platform/winhttp/reserved_names.h"
#include "platform/winhttp/winhttp.h"

namespace brindle::platform::winhttp {

using Clock = std::chrono::steady_clock;

namespace {

// A full buffer pauses the transfer until the reader drains it, so that a download is never
// held in memory whole.
constexpr std::size_t kPauseBufferBytes = 1 << 20;
// The longest a transfer sleeps in libcurl's poll before it checks its own time limits.
constexpr int kPollSliceMs = 50;
// WinHTTP follows at most this many redirects of one request.
constexpr long kMaxRedirects = 10;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Every handshake checks against the shared store instead of parsing a bundle of its own.
CURLcode UseTrustedRoots(CURL*, void* sslContext, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

DWORD MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return NO_ERROR;
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_WINHTTP_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_WINHTTP_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return ERROR_WINHTTP_SECURE_FAILURE;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:  // A redirect to a scheme that may not be followed.
      return ERROR_WINHTTP_REDIRECT_FAILED;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
      return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    case CURLE_URL_MALFORMAT:
      return ERROR_WINHTTP_INVALID_URL;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_WINHTTP_CONNECTION_ERROR;
  }
}

bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

class ConnectionCache {
 public:
  ConnectionCache() : share_(curl_share_init()) {
    if (!share_) return;
    curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &ConnectionCache::Lock);
    curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &ConnectionCache::Unlock);
    curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
    for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
      curl_share_setopt(share_.get(), CURLSHOPT_SHARE, data);
    }
  }

  CURLSH* share() const { return share_.get(); }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<ConnectionCache*>(self)->locks_[static_cast<std::size_t>(data) % kLockCount].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<ConnectionCache*>(self)->locks_[static_cast<std::size_t>(data) % kLockCount].unlock();
  }

  static constexpr std::size_t kLockCount = CURL_LOCK_DATA_LAST;
  std::array<std::mutex, kLockCount> locks_;
  UniqueResource<CURLSH, curl_share_cleanup> share_;
};

std::shared_ptr<ConnectionCache> NewConnectionCache() {
  InitCurlOnce();
  return std::make_shared<ConnectionCache>();
}

struct HttpTransfer::State {
  std::shared_ptr<ConnectionCache> cache;
  Timeouts timeouts;
  bool secure = false;
  bool followRedirects = true;
  bool followHttpsToHttp = false;
  std::string requestBody;
  UniqueResource<curl_slist, curl_slist_free_all> headerList;
  UniqueResource<X509_STORE, X509_STORE_free> trustedRoots;  // Outlives the easy handle below.
  UniqueResource<curl_slist, curl_slist_free_all> resolveList;
  UniqueResource<CURL, curl_easy_cleanup> easy;
  UniqueResource<CURLM, curl_multi_cleanup> multi;
  bool added = false;

  long status = 0;
  bool locationSeen = false;
  bool locationRefused = false;  // A redirect the policy does not follow: its 3xx is the answer.
  std::vector<std::pair<std::string, std::string>> responseHeaders;
  bool headDone = false;
  std::string buffered;
  std::size_t readOffset = 0;
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  DWORD setupError = NO_ERROR;
  bool connected = false;
  bool written = false;
  Clock::time_point lastProgress = Clock::now();

  ~State() {
    if (added) curl_multi_remove_handle(multi.get(), easy.get());
  }

  std::size_t Buffered() const { return buffered.size() - readOffset; }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& state = *static_cast<State*>(self);
    const std::string line(data, size * count);
    state.lastProgress = Clock::now();
    if (line.rfind("HTTP/", 0) == 0) {
      const std::size_t space = line.find(' ');
      state.status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
      state.responseHeaders.clear();
      state.locationSeen = false;
      state.locationRefused = false;
    } else if (line == "\r\n" || line == "\n") {
      // 1xx heads and redirects that libcurl goes on to follow are not the final answer.
      const bool followed = state.followRedirects && state.locationSeen && !state.locationRefused &&
                            IsFollowedRedirect(state.status);
      if (state.status >= 200 && !followed) state.headDone = true;
    } else {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t\r\n");
        value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        if (strcasecmp(name.c_str(), "Location") == 0) {
          state.locationSeen = true;
          state.locationRefused = state.secure && !state.followHttpsToHttp && strncasecmp(value.c_str(), "http:", 5) == 0;
        }
        state.responseHeaders.emplace_back(std::move(name), std::move(value));
      }
    }
    return size * count;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& state = *static_cast<State*>(self);
    if (state.Buffered() >= kPauseBufferBytes) {
      state.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (state.readOffset > 0 && state.readOffset >= state.buffered.size() / 2) {
      state.buffered.erase(0, state.readOffset);
      state.readOffset = 0;
    }
    state.buffered.append(data, size * count);
    state.headDone = true;
    state.lastProgress = Clock::now();
    return size * count;
  }

  bool IsConnected() {
    if (connected) return true;
    curl_off_t at = 0;
    const CURLINFO info = secure ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T;
    if (curl_easy_getinfo(easy.get(), info, &at) == CURLE_OK && at > 0) {
      connected = true;
      lastProgress = Clock::now();
    }
    return connected;
  }

  bool RequestWritten() {
    if (written) return true;
    if (!IsConnected()) return false;
    curl_off_t uploaded = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_SIZE_UPLOAD_T, &uploaded);
    if (uploaded < static_cast<curl_off_t>(requestBody.size())) return false;
    written = true;
    lastProgress = Clock::now();
    return true;
  }

  // The set-up is bounded by libcurl's connect time-out; then writing the request by the send
  // time-out, and each wait for response bytes by the receive time-out.
  bool StalledTooLong() {
    if (!IsConnected()) return false;
    const int limit = RequestWritten() ? timeouts.receiveMs : timeouts.sendMs;
    if (limit == 0) return false;
    return Clock::now() - lastProgress > std::chrono::milliseconds(limit);
  }

  // Drives the transfer until `reached` holds, it ends, or it stalls.
  template <typename Predicate>
  DWORD Pump(Predicate reached) {
    if (setupError != NO_ERROR) return setupError;
    for (;;) {
      if (reached()) return NO_ERROR;
      if (done) return result == CURLE_OK ? NO_ERROR : MapCurlError(result);
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) return ERROR_WINHTTP_INTERNAL_ERROR;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) {
          done = true;
          result = message->data.result;
        }
      }
      if (reached() || done) continue;
      if (StalledTooLong()) return ERROR_WINHTTP_TIMEOUT;
      curl_multi_poll(multi.get(), nullptr, 0, kPollSliceMs, nullptr);
    }
  }
};

HttpTransfer::HttpTransfer(const TransferRequest& request, std::shared_ptr<ConnectionCache> cache)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.cache = std::move(cache);
  s.timeouts = request.timeouts;
  s.secure = request.secure;
  s.followRedirects = request.followRedirects;
  s.followHttpsToHttp = request.followHttpsToHttp;
  s.requestBody = request.body;
  s.easy.reset(curl_easy_init());
  s.multi.reset(curl_multi_init());
  if (!s.easy || !s.multi || !s.cache || !s.cache->share()) {
    s.setupError = ERROR_NOT_ENOUGH_MEMORY;
    return;
  }
  CURL* easy = s.easy.get();
  const std::string url = std::string(request.secure ? "https://" : "http://") + request.host + ":" +
                          std::to_string(request.port) + request.path;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  if (IsReservedInvalidName(request.host)) {
    std::string entry = request.host + ":" + std::to_string(request.port) + ":";
    const auto addresses = HostsFileAddresses(request.host);
    if (addresses.empty()) {
      s.setupError = ERROR_WINHTTP_NAME_NOT_RESOLVED;
      return;
    }
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      const bool v6 = addresses[i].find(':') != std::string::npos;
      entry += (i ? "," : "") + (v6 ? "[" + addresses[i] + "]" : addresses[i]);
    }
    s.resolveList.reset(curl_slist_append(nullptr, entry.c_str()));
    curl_easy_setopt(easy, CURLOPT_RESOLVE, s.resolveList.get());
  }
  curl_easy_setopt(easy, CURLOPT_SHARE, s.cache->share());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // Never the environment's proxy variables.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, request.agent.c_str());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  const int setupMs = request.timeouts.resolveMs == 0 || request.timeouts.connectMs == 0
                          ? 0
                          : request.timeouts.resolveMs + request.timeouts.connectMs;
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(setupMs == 0 ? 300000 : setupMs));
  if (!request.keepAlive) curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  if (request.followRedirects) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                     request.secure && !request.followHttpsToHttp ? "https" : "http,https");
  }
  if (request.secure) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    s.trustedRoots.reset(AcquireTrustedRoots());
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &UseTrustedRoots);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, s.trustedRoots.get());
  }

  // libcurl's own additions that WinHTTP does not send.
  bool hasContentType = false;
  curl_slist* list = nullptr;
  for (const auto& header : request.headers) {
    if (strncasecmp(header.c_str(), "Content-Type:", 13) == 0) hasContentType = true;
    list = curl_slist_append(list, header.c_str());
  }
  list = curl_slist_append(list, "Accept:");
  list = curl_slist_append(list, "Expect:");
  if (!hasContentType) list = curl_slist_append(list, "Content-Type:");
  s.headerList.reset(list);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  const std::string& method = request.method;
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "POST" || !s.requestBody.empty()) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.requestBody.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, s.requestBody.data());
  }
  if (method != "GET" && method != "POST" && method != "HEAD") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (curl_multi_add_handle(s.multi.get(), easy) != CURLM_OK) {
    s.setupError = ERROR_WINHTTP_INTERNAL_ERROR;
    return;
  }
  s.added = true;
}

HttpTransfer::~HttpTransfer() = default;

DWORD HttpTransfer::WaitSent() {
  return state_->Pump([this] { return state_->headDone || state_->RequestWritten(); });
}

DWORD HttpTransfer::WaitHead() {
  const DWORD error = state_->Pump([this] { return state_->headDone; });
  if (error != NO_ERROR) return error;
  return state_->headDone ? NO_ERROR : ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
}

DWORD HttpTransfer::WaitBody(std::size_t& available) {
  State& s = *state_;
  if (s.paused && s.Buffered() == 0) {
    s.paused = false;
    s.lastProgress = Clock::now();
    curl_easy_pause(s.easy.get(), CURLPAUSE_CONT);
  }
  const DWORD error = s.Pump([&s] { return s.Buffered() > 0; });
  available = s.Buffered();
  return available > 0 ? NO_ERROR : error;
}

std::size_t HttpTransfer::Read(char* destination, std::size_t size) {
  State& s = *state_;
  const std::size_t count = std::min(size, s.Buffered());
  std::copy_n(s.buffered.data() + s.readOffset, count, destination);
  s.readOffset += count;
  return count;
}

long HttpTransfer::Status() const { return state_->status; }

std::optional<std::string> HttpTransfer::Header(std::string_view name) const {
  for (const auto& [key, value] : state_->responseHeaders) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  }
  return std::nullopt;
}

}  // namespace brindle::platform::winhttp
