// The host's own HTTP/1.1 server on blocking Winsock sockets: one accept loop on the owner's
// thread, one detached thread per connection (at most 64), strict parsing, keep-alive. When all
// slots are taken, a new connection takes the slot of the one that has waited longest for its
// next request on keep-alive; one client address may be limited to a few slots.
//
// Routes, hook, web root and time-outs are set before Listen. Run is called once on the owner's
// thread; Stop may be called from any thread and makes Run return once every connection thread
// has ended. Handlers run on their connection's thread, so handlers of one server run
// concurrently and guard shared state themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/http/http_limits.h"
#include "host/http/http_route.h"
#include "platform/ws2_32/winsock2.h"

namespace brindle {

class HttpConnection;
class HttpRequestBody;

class HttpServer {
 public:
  HttpServer();  // starts Winsock 2.2
  ~HttpServer();  // Stop, then Winsock's clean-up
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool IsReady() const { return winsockStarted_; }
  // Binds a numeric host and port (0 = any free port) and listens; the bound port, or -1.
  int Listen(const std::string& host, int port);
  void Run();
  void Stop();

  // Stores the canonical form of the folder (empty when it cannot be resolved: no static files).
  void SetWebRoot(const std::u16string& path);
  const std::u16string& webRoot() const { return webRoot_; }
  void AddRoute(HttpRoute route) { routes_.push_back(std::move(route)); }
  void SetPreRouteHook(HttpPreRouteHook hook) { preRouteHook_ = std::move(hook); }
  void SetTimeouts(const HttpTimeouts& timeouts) { timeouts_ = timeouts; }
  // At most this many connections from one client address (0: no limit); a further one is closed
  // at once, without a reply.
  void SetMaxConnectionsPerAddress(std::size_t count) { maxPerAddress_ = count; }
  // Set from Stop until the next Listen; every response watches it as its cancel flag.
  const std::atomic<bool>& stopping() const { return stopping_; }

 private:
  struct ActiveConnection;

  void ServeConnectionThread(std::shared_ptr<ActiveConnection> active, sockaddr_storage peer, int peerLength);
  void ServeConnection(ActiveConnection& active, const std::string& address, int port);
  // One request and its reply; false when the connection is to end. `largeBody`: the request
  // held a body large enough that its memory is worth handing back.
  bool ServeRequest(HttpConnection& connection, const std::string& address, int port, bool* largeBody);
  void Dispatch(HttpConnection& connection, HttpRequest& request, HttpResponse& response, HttpRequestBody& body);
  // Under mutex_: whether the accepted connection may have a slot, taking one from an idle
  // keep-alive connection when all are in use.
  bool AdmitConnection(const std::string& addressKey);
  // Under mutex_: shuts down an idle connection, of this address (null: of any), to free its
  // slot; false when every one is busy.
  bool EvictIdle(const std::string* addressKey);
  void ForgetConnection(const ActiveConnection& active);  // under mutex_

  std::u16string webRoot_;
  std::vector<HttpRoute> routes_;
  HttpPreRouteHook preRouteHook_;
  HttpTimeouts timeouts_;
  std::size_t maxPerAddress_ = 0;
  bool winsockStarted_ = false;
  std::mutex mutex_;
  std::condition_variable connectionEnded_;
  SOCKET listenSocket_ = INVALID_SOCKET;
  std::atomic<bool> stopping_{false};
  std::vector<std::shared_ptr<ActiveConnection>> active_;
};

bool ListenOn(HttpServer& server, const std::string& host, int port);
void AddGetRoute(HttpServer& server, std::string pattern, HttpHandler handler);
void AddPostRoute(HttpServer& server, std::string pattern, HttpHandler handler);
void AddDeleteRoute(HttpServer& server, std::string pattern, HttpHandler handler);

}  // namespace brindle
