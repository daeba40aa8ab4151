// Limits of the HTTP server, each with its reason.
#pragma once

#include <cstddef>

#include "platform/windows.h"

namespace brindle {

// Sized for the largest head a browser sends behind a proxy, while one connection cannot pin more.
constexpr std::size_t kHttpHeadBudgetBytes = 0x10000;
// Each chunk-size line (with its extensions) and the trailer share a budget of the same size.
constexpr std::size_t kHttpChunkLineBudgetBytes = 0x10000;
constexpr std::size_t kHttpReceiveBufferBytes = 16384;
// Larger sends gain nothing and hold the socket's send buffer longer.
constexpr std::size_t kHttpSendPieceBytes = 0x10000;
// After a request with a body of this size or more (and a JSON tree of about 60 bytes per body
// byte), the heap hands its free pages back; below it, the cost of trimming is not worth it.
constexpr std::size_t kHttpCompactAfterBodyBytes = 0x10000;
// Reserved per request: a browser sends about a dozen headers, and every reply carries five of
// its own (Cache-Control, X-Content-Type-Options, X-Frame-Options, Content-Length, Content-Type).
constexpr std::size_t kHttpUsualRequestHeaders = 16;
constexpr std::size_t kHttpUsualResponseHeaders = 8;
// Beyond this, one thread per connection costs more than a local web client ever needs.
constexpr std::size_t kHttpMaxConnections = 64;
// On the Direct Network listener, which strangers on the network reach without a login, one
// address must not take every slot; a browser opens at most six connections to a host.
constexpr std::size_t kHttpMaxConnectionsPerDirectAddress = 8;

// Time limits of one connection. Tests shorten them; the server uses the defaults.
struct HttpTimeouts {
  DWORD idleMs = 30000;     // waiting for the first byte of a request
  DWORD headMs = 30000;     // the whole head, from its first byte
  DWORD bodyMs = 30000;     // a whole POST or DELETE body
  DWORD socketMs = 30000;   // any one receive or send
  DWORD lingerMs = 100;     // draining the peer's bytes after our FIN
};

}  // namespace brindle
