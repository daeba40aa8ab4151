// The small HTTPS client of host-to-host requests on port 7443: the process's shared WinHTTP
// session, one request that answers JSON, and the name rules a peer must pass before it is asked.
#pragma once

#include <string>
#include <string_view>

#include "foundation/json_value.h"
#include "network/tailscale_status.h"
#include "foundation/scoped_internet_handle.h"
#include "platform/winhttp/winhttp.h"

namespace brindle {

// Every host is published by Tailscale on the same HTTPS port.
constexpr INTERNET_PORT kPeerHttpsPort = kTailscaleServePort;

// Created on first use (concurrent first callers share one), never closed; null when it could
// not be created.
HINTERNET SharedPeerSession();
// GET or body-less POST of `path`; the JSON of a 200 answer of at most 32 KiB, else empty.
// Redirects are not followed and the certificate must be valid for `host`.
JsonValue PeerHttpsRequest(HINTERNET connection, const std::string& host, const std::string& path, bool usePost);
// Whether the host at `host` says that this caller views it. Every failure is false.
bool QueryPeerViewing(const std::string& host, bool usePost);
// Letters, digits, "." and "-" only, non-empty: nothing else may reach a URL or a Host header.
bool IsValidPeerDnsName(std::string_view text);
bool IsSupportedPeerOs(std::string_view os);
// Reads the body in 2048-byte pieces into `body`, stopping once more than `limitBytes` have
// arrived; false when a read failed. `overLimit` tells whether the body was longer.
bool ReadPeerBody(HINTERNET request, std::size_t limitBytes, std::string& body, bool& overLimit);

}  // namespace brindle
