// Owners of the panel client's WinHTTP handles, and the session and connection every call opens.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/scoped_internet_handle.h"
#include "platform/winhttp/winhttp.h"

namespace brindle {

struct HostTimeouts {
  int resolveMs;
  int connectMs;
  int sendMs;
  int receiveMs;
};

struct HostConnection {
  ScopedInternetHandle session;
  ScopedInternetHandle connection;  // null when the session or the connection could not be opened
};

// Session (user agent "Brindle", no proxy) with the time-outs, connected to 127.0.0.1 on
// LocalHostPort.
HostConnection ConnectToHost(const HostTimeouts& timeouts);

}  // namespace brindle

namespace brindle {
// Reads a response body in chunks until a read gives 0 bytes; false on a failed read or when more
// than maxBytes arrived.
bool ReadResponseBody(HINTERNET request, DWORD chunkBytes, std::size_t maxBytes, std::string& body);
}  // namespace brindle
