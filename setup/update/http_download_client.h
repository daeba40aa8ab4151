// A small blocking HTTP(S) GET client on WinHTTP for what the program fetches from servers
// outside the tailnet (update manifests and packages, driver manifests and archives): a bounded
// body into memory, or a bounded body into a file through a ".part" file with progress. No
// retries, resumption or caching; every call opens and closes its own session and runs on the
// caller's thread. Error texts are fixed English sentences.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/scoped_internet_handle.h"
#include "platform/winhttp/winhttp.h"

namespace brindle {

struct ParsedUrl {
  std::u16string host;
  std::u16string pathAndQuery;  // Path, then query and fragment; "/" when all are empty.
  std::uint16_t port = 443;
  bool https = true;
  bool valid = false;
};

// (received bytes so far, Content-Length or 0 when absent or not a number).
using DownloadProgressCallback = std::function<void(std::uint64_t received, std::uint64_t total)>;

ParsedUrl ParseHttpUrl(const std::u16string& url);

// Empty when neither the automatic nor the default proxy configuration gives a session.
ScopedInternetHandle OpenWinHttpSession(const std::u16string& userAgent);

// True when a 200 response has arrived and its body can be read from `request`. The caller owns
// the three handles and releases them request first (declare them session, connection, request).
bool OpenHttpGetRequest(const std::u16string& url, const std::u16string& userAgent, const char16_t* extraHeaders,
                        int connectTimeoutMs, int receiveTimeoutMs, ScopedInternetHandle& session,
                        ScopedInternetHandle& connection, ScopedInternetHandle& request, std::string& error);

// True with the whole body, at most 2 MiB.
bool HttpGetToMemory(const std::u16string& url, std::string& body, std::string& error, const std::u16string& userAgent,
                     const char16_t* extraHeaders, int connectTimeoutMs, int receiveTimeoutMs);

// True when `destination` holds the whole body, at most `maxBytes`. A failure leaves neither the
// ".part" file nor the destination behind.
bool HttpDownloadToFile(const std::u16string& url, const std::u16string& destination, std::string& error,
                        const std::u16string& userAgent, std::uint64_t maxBytes,
                        const DownloadProgressCallback& progress);

}  // namespace brindle
