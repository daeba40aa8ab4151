#include "host/http/http_server.h"

#include <charconv>
#include <thread>

#include "foundation/text.h"
#include "host/http/http_body_reader.h"
#include "host/http/http_connection.h"
#include "host/http/http_request_parser.h"
#include "host/http/http_response_writer.h"
#include "host/http/http_socket_stream.h"
#include "host/http/static_files.h"
#include "platform/base/unique_resource.h"
#include "platform/ws2_32/ws2tcpip.h"

namespace brindle {
namespace {

bool SetSocketTimeout(SOCKET socket, int option, DWORD timeoutMs) {
  return setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&timeoutMs), sizeof(timeoutMs)) == 0;
}

// Every reply leaves in whole sends (head and body together), so nothing is gained by holding a
// last partial segment back until the peer's (delayed) ACK.
bool SetNoDelay(SOCKET socket) {
  const BOOL on = TRUE;
  return setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on)) == 0;
}

// The client address without its port, as bytes: the key of the per-address limit.
std::string AddressKey(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& address = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
    return std::string("4") + std::string(reinterpret_cast<const char*>(&address), sizeof(address));
  }
  if (peer.ss_family == AF_INET6) {
    const auto& address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    return std::string("6") + std::string(reinterpret_cast<const char*>(&address), sizeof(address));
  }
  return {};
}

}  // namespace

struct HttpServer::ActiveConnection {
  SOCKET socket = INVALID_SOCKET;
  std::string addressKey;
  // No byte of a request has reached its thread yet.
  std::atomic<bool> awaitingFirstRequest{true};
  // When it began waiting for its next request on keep-alive (GetTickCount64); 0 while it has
  // not served a request yet or is reading one.
  std::atomic<std::uint64_t> waitingSinceMs{0};
  // Done with its client; only the release of its slot is left.
  std::atomic<bool> ending{false};
  bool evicted = false;  // under mutex_: shut down to free its slot for a new connection
  // Under mutex_: its slot is already free for another connection.
  bool leaving() const { return evicted || ending; }
};

HttpServer::HttpServer() {
  WSADATA data;
  winsockStarted_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

HttpServer::~HttpServer() {
  Stop();
  if (winsockStarted_) WSACleanup();
}

int HttpServer::Listen(const std::string& host, int port) {
  std::lock_guard lock(mutex_);
  if (!winsockStarted_ || port < 0 || port > 65535) return -1;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;  // names are never resolved
  addrinfo* list = nullptr;
  const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  const platform::UniqueResource<addrinfo, &freeaddrinfo> result(list);
  if (resolved != 0 || result == nullptr) return -1;
  const SOCKET listener = socket(result->ai_family, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return -1;
  const BOOL exclusive = TRUE;
  sockaddr_storage bound{};
  int boundLength = sizeof(bound);
  if (listenSocket_ != INVALID_SOCKET ||
      setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof(exclusive)) != 0 ||
      bind(listener, result->ai_addr, static_cast<int>(result->ai_addrlen)) != 0 ||
      listen(listener, SOMAXCONN) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
    closesocket(listener);
    return -1;
  }
  listenSocket_ = listener;
  stopping_ = false;
  // sin_port and sin6_port sit at the same offset.
  return ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
}

void HttpServer::Run() {
  std::unique_lock lock(mutex_);
  while (listenSocket_ != INVALID_SOCKET) {
    const SOCKET listener = listenSocket_;
    lock.unlock();
    sockaddr_storage peer{};
    int peerLength = sizeof(peer);
    const SOCKET accepted = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    const int error = accepted == INVALID_SOCKET ? WSAGetLastError() : 0;
    lock.lock();
    if (accepted == INVALID_SOCKET) {
      if (listenSocket_ == INVALID_SOCKET) break;  // Stop closed it
      if (error == WSAEINTR || error == WSAEWOULDBLOCK || error == WSAECONNRESET) continue;
      if (error == WSAEMFILE || error == WSAENOBUFS) {
        // Out of descriptors or buffers: give finishing connections a moment to free some.
        lock.unlock();
        Sleep(10);
        lock.lock();
        continue;
      }
      break;
    }
    const std::string addressKey = AddressKey(peer);
    if (stopping_ || !AdmitConnection(addressKey) || !SetSocketTimeout(accepted, SO_RCVTIMEO, timeouts_.socketMs) ||
        !SetSocketTimeout(accepted, SO_SNDTIMEO, timeouts_.socketMs) || !SetNoDelay(accepted)) {
      closesocket(accepted);  // no reply at all
      continue;
    }
    auto active = std::make_shared<ActiveConnection>();
    active->socket = accepted;
    active->addressKey = addressKey;
    active_.push_back(active);
    try {
      std::thread(&HttpServer::ServeConnectionThread, this, active, peer, peerLength).detach();
    } catch (...) {
      ForgetConnection(*active);
      closesocket(accepted);
    }
  }
  connectionEnded_.wait(lock, [this] { return active_.empty(); });
}

void HttpServer::Stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  if (listenSocket_ != INVALID_SOCKET) {
    closesocket(listenSocket_);  // ends the blocked accept
    listenSocket_ = INVALID_SOCKET;
  }
  for (const auto& active : active_) shutdown(active->socket, SD_BOTH);  // ends blocked receives and sends
}

void HttpServer::SetWebRoot(const std::u16string& path) { webRoot_ = CanonicalWebRoot(path); }

bool HttpServer::AdmitConnection(const std::string& addressKey) {
  std::size_t live = 0;
  std::size_t fromAddress = 0;
  for (const auto& active : active_) {
    if (active->leaving()) continue;
    ++live;
    if (active->addressKey == addressKey) ++fromAddress;
  }
  if (maxPerAddress_ != 0 && fromAddress >= maxPerAddress_) {
    // A browser opens more connections than it keeps busy (a pool per credentials mode, sockets
    // opened ahead of need), so its own idle one makes room; its busy ones never give way.
    return EvictIdle(&addressKey);
  }
  return live < kHttpMaxConnections || EvictIdle(nullptr);
}

bool HttpServer::EvictIdle(const std::string* addressKey) {
  const auto evict = [](ActiveConnection& idle) {
    idle.evicted = true;
    shutdown(idle.socket, SD_BOTH);
  };
  const auto candidate = [&](const ActiveConnection& active) {
    return !active.leaving() && (addressKey == nullptr || active.addressKey == *addressKey);
  };
  // A client that left before its first request (a reachability probe does) holds a slot until
  // its thread has seen it go, which may be after a newcomer arrives: that slot goes first, and
  // nobody loses anything. Readable with nothing to read is the end of the stream; the flag,
  // cleared before a byte is taken, is read last so that bytes taken meanwhile are not missed.
  for (const auto& active : active_) {
    if (!candidate(*active) || !active->awaitingFirstRequest) continue;
    WSAPOLLFD readable{active->socket, POLLRDNORM, 0};
    ULONG unread = 0;
    if (WSAPoll(&readable, 1, 0) == 1 && ioctlsocket(active->socket, FIONREAD, &unread) == 0 && unread == 0 &&
        active->awaitingFirstRequest) {
      evict(*active);
      return true;
    }
  }
  // Otherwise the one that has idled longest on keep-alive. It costs its client nothing to
  // reopen; a shut-down receive ends its thread, which then frees the slot. A request crossing
  // the eviction is lost like one that crosses any server's keep-alive close, and clients retry
  // it.
  ActiveConnection* longest = nullptr;
  std::uint64_t longestSince = 0;
  for (const auto& active : active_) {
    const std::uint64_t since = active->waitingSinceMs.load();
    if (candidate(*active) && since != 0 && (longest == nullptr || since < longestSince)) {
      longest = active.get();
      longestSince = since;
    }
  }
  if (longest == nullptr) return false;
  evict(*longest);
  return true;
}

void HttpServer::ForgetConnection(const ActiveConnection& active) {
  std::erase_if(active_, [&](const auto& entry) { return entry.get() == &active; });
}

void HttpServer::ServeConnectionThread(std::shared_ptr<ActiveConnection> active, sockaddr_storage peer,
                                       int peerLength) {
  try {
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), peerLength, host, sizeof(host), service,
                    sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      int port = 0;
      std::from_chars(service, service + std::char_traits<char>::length(service), port);
      ServeConnection(*active, host, port);
    }
  } catch (...) {
    // A handler's failure ends its connection, never the host.
  }
  active->ending = true;
  std::lock_guard lock(mutex_);
  closesocket(active->socket);
  ForgetConnection(*active);
  connectionEnded_.notify_all();
}

void HttpServer::ServeConnection(ActiveConnection& active, const std::string& address, int port) {
  HttpSocketStream stream(active.socket);
  HttpConnection connection(stream, timeouts_);
  connection.PublishFirstRequestWait(&active.awaitingFirstRequest);
  for (;;) {
    bool largeBody = false;
    const bool keepAlive = ServeRequest(connection, address, port, &largeBody);
    // The request's memory is free by now, but the allocator keeps the pages of a large one (a
    // body and its JSON tree) for this thread's arena unless it is asked to give them back.
    if (largeBody) HeapCompact(GetProcessHeap(), 0);
    if (!keepAlive) return;
    // From here on the connection idles on keep-alive between requests, and may give its slot up.
    connection.PublishRequestWait(&active.waitingSinceMs);
  }
}

bool HttpServer::ServeRequest(HttpConnection& connection, const std::string& address, int port, bool* largeBody) {
  HttpRequest request;
  request.remoteAddress = address;
  request.remotePort = port;
  // Room for a browser's usual head and for the fixed headers of every reply, so that neither
  // vector grows step by step on each request.
  request.headers.reserve(kHttpUsualRequestHeaders);
  HttpResponse response;
  response.headers.reserve(kHttpUsualResponseHeaders);
  response.cancelFlag = &stopping_;
  const int result = ParseHttpRequest(connection, request);
  if (result == 0) return false;
  HttpRequestBody body(connection, request);
  bool bodyDone = !HasRequestHeader(request, "transfer-encoding") && request.contentLength == 0;
  const std::string expect = ToLowerAscii(GetRequestHeader(request, "expect"));
  bool close = result != 200 || HasConnectionClose(request);
  if (result != 200) {
    response.status = result;
  } else if (expect.empty() || expect == "100-continue") {
    Dispatch(connection, request, response, body);
    if (body.attempted()) bodyDone = body.succeeded();
  } else {
    response.status = 417;  // RFC 9110 section 10.1.1
    close = true;
  }
  *largeBody = request.body.size() >= kHttpCompactAfterBodyBytes;
  // A body that was not read to its end leaves the stream unframed: the connection must end.
  const bool closing = close || !bodyDone;
  if (!WriteHttpResponse(connection, response, request.method == "HEAD", closing)) return false;
  if (closing) {
    LingeringClose(connection);
    return false;
  }
  return true;
}

void HttpServer::Dispatch(HttpConnection& connection, HttpRequest& request, HttpResponse& response,
                          HttpRequestBody& body) {
  if (preRouteHook_ && !preRouteHook_(request, response)) return;
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  const HttpRoute* route = nullptr;
  for (const HttpRoute& candidate : routes_) {
    if (candidate.method == method && MatchRoutePattern(candidate.pattern, request.path, &request.pathParam)) {
      route = &candidate;
      break;
    }
  }
  if (route == nullptr) {
    if (method == "GET" && ServeStaticFile(webRoot_, request.path, response)) return;
    response.status = 404;
    return;
  }
  if (route->streamHandler) {
    const HttpBodyReader reader = [&body](const HttpBodySink& sink) { return body.Read(sink); };
    route->streamHandler(request, response, reader);
    return;
  }
  if (method == "GET") {
    if (route->handler) route->handler(request, response);
    return;
  }
  connection.SetRequestDeadline(timeouts_.bodyMs);
  const bool read = body.Read(AppendToRequestBody(request));
  connection.ClearRequestDeadline();
  if (!read) {
    response.status = 400;
    return;
  }
  if (route->handler) route->handler(request, response);
}

bool ListenOn(HttpServer& server, const std::string& host, int port) { return server.Listen(host, port) > 0; }

void AddGetRoute(HttpServer& server, std::string pattern, HttpHandler handler) {
  server.AddRoute(HttpRoute{"GET", std::move(pattern), std::move(handler), {}});
}

void AddPostRoute(HttpServer& server, std::string pattern, HttpHandler handler) {
  server.AddRoute(HttpRoute{"POST", std::move(pattern), std::move(handler), {}});
}

void AddDeleteRoute(HttpServer& server, std::string pattern, HttpHandler handler) {
  server.AddRoute(HttpRoute{"DELETE", std::move(pattern), std::move(handler), {}});
}

}  // namespace brindle
