// One HTTP request as the server hands it to gates and routes, and its accessors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindle {

struct HttpRequest {
  std::string method;     // as received
  std::string path;       // the target before the first "?", percent-decoded
  std::string pathParam;  // what the route's placeholder matched
  std::string body;       // filled before a non-streamed POST or DELETE handler runs
  std::string remoteAddress;  // numeric address of the TCP peer
  int remotePort = 0;
  std::uint64_t contentLength = 0;  // 0 when absent
  // Lowercased names, one entry per name (repeats joined with ", "), in arrival order.
  std::vector<std::pair<std::string, std::string>> headers;
  // Decoded pairs in arrival order; repeats kept.
  std::vector<std::pair<std::string, std::string>> query;
  // Whether the connection comes from the Tailscale service, once something asked: the gate and
  // the status builder share one answer, since the question costs a system lookup.
  mutable std::optional<bool> fromTailscaledPeer;
};

// Case-insensitive name; the first header of that name, or "" when absent.
std::string GetRequestHeader(const HttpRequest& request, std::string_view name);
bool HasRequestHeader(const HttpRequest& request, std::string_view name);
// Exact name; the first pair of that name, or "" when absent.
std::string GetQueryParam(const HttpRequest& request, std::string_view name);
bool HasQueryParam(const HttpRequest& request, std::string_view name);

}  // namespace brindle
