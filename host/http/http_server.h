// The host's own HTTP/1.1 server on blocking Winsock sockets: one accept loop on the owner's
// thread, one detached thread per connection (at most 64), strict parsing, keep-alive.
//
// Routes, hook, web root and time-outs are set before Listen. Run is called once on the owner's
// thread; Stop may be called from any thread and makes Run return once every connection thread
// has ended. Handlers run on their connection's thread, so handlers of one server run
// concurrently and guard shared state themselves.
#pragma once

#include <atomic>
#include <condition_variable>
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
  // Set from Stop until the next Listen; every response watches it as its cancel flag.
  const std::atomic<bool>& stopping() const { return stopping_; }

 private:
  void ServeConnectionThread(SOCKET socket, sockaddr_storage peer, int peerLength);
  void ServeConnection(SOCKET socket, const std::string& address, int port);
  void Dispatch(HttpConnection& connection, HttpRequest& request, HttpResponse& response, HttpRequestBody& body);
  void ForgetSocket(SOCKET socket);  // under mutex_

  std::u16string webRoot_;
  std::vector<HttpRoute> routes_;
  HttpPreRouteHook preRouteHook_;
  HttpTimeouts timeouts_;
  bool winsockStarted_ = false;
  std::mutex mutex_;
  std::condition_variable connectionEnded_;
  SOCKET listenSocket_ = INVALID_SOCKET;
  std::atomic<bool> stopping_{false};
  std::vector<SOCKET> activeSockets_;
};

bool ListenOn(HttpServer& server, const std::string& host, int port);
void AddGetRoute(HttpServer& server, std::string pattern, HttpHandler handler);
void AddPostRoute(HttpServer& server, std::string pattern, HttpHandler handler);
void AddDeleteRoute(HttpServer& server, std::string pattern, HttpHandler handler);

}  // namespace brindle
