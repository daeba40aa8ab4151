// The HTTP face of remote sessions: POST "/api/offer" opens one, "/api/sessions/{session}/..."
// reads and steers it, "/api/control-state" lets the client machine's own host learn whether
// this host views it and hand the control direction over. Registered once per listener.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/displays/display_info.h"
#include "host/http/http_server.h"
#include "host/http/request_gates.h"
#include "network/direct_network_settings.h"
#include "network/tailscale_status.h"
#include "capture/encode_limits/encode_level_limits.h"
#include "session/hevc_probe.h"
#include "session/session_list.h"
#include "session/transfer/transfer_context.h"

namespace brindle {

using CaptureTargetList = std::function<std::vector<DisplayInfo>()>;

// References into the host's state; the shared members are used under hostMutex.
struct SessionRouteContext {
  const LocalRequestCheck& isLocalRequest;
  std::mutex& hostMutex;
  SessionList& sessions;
  DirectNetworkSettings& directSettings;
  TailnetStatus& tailnetStatus;
  const CaptureTargetList& captureTargets;
  HevcProbe& hevcProbe;
  std::optional<std::chrono::steady_clock::time_point>& idleSince;  // cleared by a new session
  std::string& lastSessionError;
  std::uint64_t& lastSessionErrorAt;
  // The clipboard, drop-target and file routes' state.
  TransferContext& transfer;
};

void RegisterSessionRoutes(HttpServer& server, bool direct, const SessionRouteContext& context);
void AddStreamingPostRoute(HttpServer& server, std::string pattern, HttpStreamHandler handler);

void HandleOfferRequest(const SessionRouteContext& context, bool direct, HttpRequest& request, HttpResponse& response);
void HandleSessionRequest(const SessionRouteContext& context, bool direct, HttpRequest& request,
                          HttpResponse& response);
void HandleControlState(const SessionRouteContext& context, bool direct, HttpRequest& request, HttpResponse& response);

// The 36 upper-case characters of a fresh GUID without braces; false with the HRESULT text.
bool NewSessionId(std::string& id, std::string& error);
// 30, 60, 90 or 120 as a JSON integer; else "Unsupported frame rate".
bool ParseFrameRate(JsonRef value, std::int32_t& fps, std::string& error);
// "maxBitrateMbps": absent or null 50 Mb/s, an integer clamped to 1..50 Mb/s; else
// "Expected an integer bitrate limit".
bool ParseMaxBitrate(JsonRef object, std::int32_t& bitsPerSecond, std::string& error);

// The first tailnet peer, in the status's order, with that Tailscale address; null for none.
const TailnetPeer* FirstPeerWithAddress(const TailnetStatus& status, const std::string& address);

// The display of that id in the current list.
std::optional<DisplayInfo> FindCaptureTarget(const SessionRouteContext& context, const std::string& id);

}  // namespace brindle
