/*
 * Connects URL patterns to the request handlers and holds the parsing and lookup helpers that they
 * share. Each handler is wrapped in a lambda that carries the context and the direct flag of its
 * listener, so the same handlers can serve more than one listener. The parsers report failure
 * through an error text and leave the HTTP reply to the caller. The lookups work on the state
 * passed in and take no lock themselves.
 */
#include "session/session_routes.h"

#include <algorithm>

#include "capture/hresult_error.h"
#include "platform/combase/combaseapi.h"
#include "platform/windows.h"
#include "session/clipboard/clipboard_routes.h"
#include "session/drop_target/drop_target_routes.h"
#include "session/transfer/transfer_routes.h"

namespace brindle {
namespace {

constexpr std::int32_t kMaxBitrateMbps = 50;
constexpr std::int32_t kBitsPerMbps = 1000000;
constexpr std::size_t kSessionIdLength = 36;

}  // namespace

// Leaves the ordinary handler null and fills the streaming one, which receives a body reader as an
// extra argument and can take the upload in pieces.
void AddStreamingPostRoute(HttpServer& server, std::string pattern, HttpStreamHandler handler) {
  server.AddRoute(HttpRoute{"POST", std::move(pattern), nullptr, std::move(handler)});
}

// The clipboard, drop-target and file routes join this table with their own work.
void RegisterSessionRoutes(HttpServer& server, bool direct, const SessionRouteContext& context) {
  // The lambdas keep a reference to the context, not a copy, so the context must outlive the
  // routes registered on the server.
  auto controlState = [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleControlState(context, direct, request, response);
  };
  // One handler serves all routes below "/api/sessions/{session}" and tells them apart by method
  // and path ending. A new route added here also needs a branch in HandleSessionRequest, or it
  // falls through to the SDP handling.
  auto session = [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleSessionRequest(context, direct, request, response);
  };
  AddGetRoute(server, "/api/control-state", controlState);
  AddPostRoute(server, "/api/control-state", controlState);
  AddPostRoute(server, "/api/offer", [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleOfferRequest(context, direct, request, response);
  });
  AddGetRoute(server, "/api/drop-target", [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleDropTargetGet(context, direct, request, response);
  });
  AddPostRoute(server, "/api/drop-target", [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleDropTargetPost(context, direct, request, response);
  });
  AddGetRoute(server, "/api/clipboard", [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleClipboardGet(context, direct, request, response);
  });
  AddPostRoute(server, "/api/clipboard", [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleClipboardPost(context, direct, request, response);
  });
  AddStreamingPostRoute(server, "/api/files/upload",
                        [&context, direct](HttpRequest& request, HttpResponse& response, const HttpBodyReader& readBody) {
                          HandleUpload(context, direct, request, response, readBody);
                        });
  AddGetRoute(server, "/api/files/download", [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleDownload(context, direct, request, response);
  });
  AddGetRoute(server, "/api/sessions/{session}/stats", session);
  AddPostRoute(server, "/api/sessions/{session}/audio", session);
  AddPostRoute(server, "/api/sessions/{session}/stream", session);
  AddPostRoute(server, "/api/sessions/{session}/display", session);
  AddDeleteRoute(server, "/api/sessions/{session}", session);
}

bool NewSessionId(std::string& id, std::string& error) {
  GUID guid{};
  if (!CheckHresult(CoCreateGuid(&guid), "Session ID", &error)) return false;
  // The braced form has 38 characters plus the terminator, so 40 is enough. Index 0 is the opening
  // brace, hence the copy of 1 to 36. The characters are hex digits and hyphens, so the cast to
  // char loses nothing.
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  id.clear();
  for (std::size_t i = 1; i <= kSessionIdLength; ++i) id.push_back(static_cast<char>(text[i]));
  return true;
}

bool ParseFrameRate(JsonRef value, std::int32_t& fps, std::string& error) {
  if (IsJsonInteger(value)) {
    const std::int64_t rate = ReadJsonInt64(value, 0);
    // Compared as 64 bits before narrowing, so a huge number cannot wrap into a permitted rate.
    if (rate == 30 || rate == 60 || rate == 90 || rate == 120) {
      fps = static_cast<std::int32_t>(rate);
      return true;
    }
  }
  error = "Unsupported frame rate";
  return false;
}

bool ParseMaxBitrate(JsonRef object, std::int32_t& bitsPerSecond, std::string& error) {
  JsonRef value = FindJsonMember(object, "maxBitrateMbps");
  if (!value || value->kind == JsonKind::kNull) {
    bitsPerSecond = kMaxBitrateMbps * kBitsPerMbps;
    return true;
  }
  if (!IsJsonInteger(value)) {
    error = "Expected an integer bitrate limit";
    return false;
  }
  // Clamping comes before the multiplication: 500 becomes 50 and gives 50000000, 0 becomes 1 and
  // gives 1000000. The largest result fits in 32 bits.
  const std::int64_t mbps = std::clamp<std::int64_t>(ReadJsonInt64(value, 0), 1, kMaxBitrateMbps);
  bitsPerSecond = static_cast<std::int32_t>(mbps * kBitsPerMbps);
  return true;
}

// The result points into the status, so use it before the peers can change; HandleSessionRequest
// does so under the host lock.
const TailnetPeer* FirstPeerWithAddress(const TailnetStatus& status, const std::string& address) {
  for (const auto& peer : status.peers) {
    if (std::find(peer.tailscaleIPs.begin(), peer.tailscaleIPs.end(), address) != peer.tailscaleIPs.end()) return &peer;
  }
  return nullptr;
}

// Asks for the list anew on each call, so a display that has since gone is not found. The match is
// returned as a copy because the list is a temporary.
std::optional<DisplayInfo> FindCaptureTarget(const SessionRouteContext& context, const std::string& id) {
  for (auto& display : context.captureTargets()) {
    if (display.id == id) return display;
  }
  return std::nullopt;
}

}  // namespace brindle
