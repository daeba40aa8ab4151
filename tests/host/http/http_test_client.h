// Raw loopback clients and a running server for the HTTP tests.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/http/http_server.h"

namespace brindle::test {

// An HttpServer on 127.0.0.1 with a free port, its accept loop on a thread; stopped and joined on
// destruction.
class RunningServer {
 public:
  explicit RunningServer(const std::function<void(HttpServer&)>& configure, const HttpTimeouts& timeouts = {});
  ~RunningServer();
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;
  HttpServer& server() { return server_; }
  int port() const { return port_; }
  // Stops the server and waits for Run to return; the time it took.
  std::chrono::milliseconds StopAndJoin();

 private:
  HttpServer server_;
  int port_ = -1;
  std::thread runner_;
};

// A connected client socket, closed on destruction. Every wait is bounded by timeoutMs.
class RawClient {
 public:
  // Port 0 creates the socket without connecting it (see Connect).
  explicit RawClient(int port, DWORD timeoutMs = 5000);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  bool connected() const { return connected_; }
  bool Connect(int port);
  bool Send(std::string_view bytes);
  void HalfClose();
  // Everything until the server closes (or the time-out); `closed` tells which.
  std::string ReadAll(bool* closed = nullptr);
  // At least `count` bytes, or fewer when the stream ends first.
  std::string ReadAtLeast(std::size_t count);
  // Bytes up to the end of one reply framed by Content-Length (interim 1xx replies included).
  std::string ReadResponse();
  SOCKET socket() const { return socket_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  bool connected_ = false;
};

// Sends the bytes, half-closes, and returns all the server sent until it closed.
std::string Exchange(int port, std::string_view bytes, bool* closed = nullptr);

struct ParsedResponse {
  std::string statusLine;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string Header(std::string_view name) const;  // case-insensitive; "" when absent
  bool HasHeader(std::string_view name) const;
};
// Splits a byte stream into replies framed by Content-Length. Replies to HEAD requests have no
// body: `headOnly[i]` says so for the i-th reply. Interim 1xx replies are returned as replies.
std::vector<ParsedResponse> ParseResponses(std::string_view raw, const std::vector<bool>& headOnly = {});

}  // namespace brindle::test
