// Plain records between the Windows-facing WinHTTP functions and the libcurl back end: what a
// request asks for, and one transfer driven step by step (sent, head received, body read).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"

namespace brindle::platform::winhttp {

// Milliseconds; 0 is infinite. WinHTTP's defaults.
struct Timeouts {
  int resolveMs = 0;
  int connectMs = 60000;
  int sendMs = 30000;
  int receiveMs = 30000;
};

struct TransferRequest {
  bool secure = false;
  std::string host;  // UTF-8.
  int port = 0;
  std::string method;
  std::string path;
  std::vector<std::string> headers;  // "Name: value".
  std::string body;
  std::string agent;
  bool followRedirects = true;
  bool followHttpsToHttp = false;
  bool keepAlive = true;
  Timeouts timeouts;
};

// The kept-alive connections (and resolved names and TLS sessions) of one connection handle,
// shared by its requests.
class ConnectionCache;
std::shared_ptr<ConnectionCache> NewConnectionCache();

// One request on the wire. Each Wait returns NO_ERROR or the WinHTTP error that ended it. Used by
// one thread at a time.
class HttpTransfer {
 public:
  HttpTransfer(const TransferRequest& request, std::shared_ptr<ConnectionCache> cache);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Until the connection is up and the request written.
  DWORD WaitSent();
  // Until the final response head has arrived.
  DWORD WaitHead();
  // Until body bytes are buffered (available > 0) or the body ended (available 0).
  DWORD WaitBody(std::size_t& available);
  // Takes up to `size` buffered bytes.
  std::size_t Read(char* destination, std::size_t size);

  long Status() const;
  // The first value of a response header, by name in any case.
  std::optional<std::string> Header(std::string_view name) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brindle::platform::winhttp
