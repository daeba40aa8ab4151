// The host's state behind the session routes, and the route context over it, for tests that call
// or serve those routes: a caller is local unless it comes with X-Forwarded-For (the Tailscale
// proxy's mark), and the capture targets are `displays`.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/http/http_request.h"
#include "session/session_routes.h"

namespace brindle::test {

struct SessionRouteState {
  std::mutex hostMutex;
  SessionList sessions;
  DirectNetworkSettings direct;
  TailnetStatus tailnet;
  std::vector<DisplayInfo> displays;
  HevcProbe probe;
  TransferContext transfer;
  std::optional<std::chrono::steady_clock::time_point> idleSince;
  std::string lastSessionError;
  std::uint64_t lastSessionErrorAt = 0;
  const LocalRequestCheck isLocal = [](const HttpRequest& request) {
    return !HasRequestHeader(request, "x-forwarded-for");
  };
  const CaptureTargetList targets = [this] { return displays; };
  const SessionRouteContext context{isLocal, hostMutex,  sessions,         direct,             tailnet, targets,
                                    probe,   idleSince, lastSessionError, lastSessionErrorAt, transfer};
};

}  // namespace brindle::test
