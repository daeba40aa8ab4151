// POST "/api/offer": a new session for the browser that posts its SDP offer.
#include <memory>

#include "foundation/input_desktop.h"
#include "foundation/json_parser.h"
#include "host/http/direct_cookie.h"
#include "host/http/http_json_reply.h"
#include "network/direct_addresses.h"
#include "platform/windows.h"
#include "session/session_routes.h"

namespace brindle {
namespace {

constexpr int kMinClientDimension = 320;
constexpr int kMaxClientDimension = 16384;

// What FailOffer undoes of a half-made session.
struct OfferGuard {
  const SessionRouteContext& context;
  const std::string& sessionId;
  HttpResponse& response;
};

// Erases the entry and records the message for the status; answers 400 after the lock.
void FailOffer(const OfferGuard& guard, const std::string& message) {
  // Declared outside the lock scope so that the erased reference outlives the lock.
  std::shared_ptr<RemoteSession> released;
  {
    std::lock_guard lock(guard.context.hostMutex);
    released = EraseSession(guard.context.sessions, guard.sessionId);
    guard.context.lastSessionError = message;
    guard.context.lastSessionErrorAt = GetTickCount64();
  }
  released.reset();  // destroyed outside the host lock
  SendJsonError(guard.response, message, 400);
}

// Each call is made with hostMutex held. The handler asks again after every slow stage, so
// disabling direct access or changing the token while an offer is in progress still refuses it.
bool DirectStillAllowed(const SessionRouteContext& context, const HttpRequest& request) {
  return context.directSettings.enabled && HasValidDirectCookie(request, context.directSettings.token);
}

// The DNS name of the tailnet peer that owns the address; the last match wins.
std::string PeerHostOf(const TailnetStatus& status, const std::string& address) {
  std::string host;
  for (const auto& peer : status.peers) {
    for (const auto& ip : peer.tailscaleIPs) {
      if (ip == address) host = peer.dns;
    }
  }
  return host;
}

// Leaves `out` untouched on refusal. The range is checked in 64 bits, before the narrowing cast,
// so a huge number cannot wrap into the accepted range.
bool ClientDimension(JsonRef value, int& out) {
  if (!IsJsonInteger(value)) return false;
  const std::int64_t dimension = ReadJsonInt64(value, 0);
  if (dimension < kMinClientDimension || dimension > kMaxClientDimension) return false;
  out = static_cast<int>(dimension);
  return true;
}

}  // namespace

void HandleOfferRequest(const SessionRouteContext& context, bool direct, HttpRequest& request, HttpResponse& response) {
  if (!direct && context.isLocalRequest(request)) {
    SendJsonError(response, "Open Brindle from another tailnet device", 403);
    return;
  }
  WakeConsoleDisplay();
  const JsonValue body = ParseJson(request.body);
  if (!body) {
    SendJsonError(response, "Invalid JSON body", 400);
    return;
  }
  if (!IsJsonObject(body)) {
    SendJsonError(response, "Expected an offer object", 400);
    return;
  }
  std::string error;
  std::int32_t fps = 0, maxBitrate = 0;
  if (!ParseFrameRate(FindJsonMember(body, "fps"), fps, error) || !ParseMaxBitrate(body, maxBitrate, error)) {
    SendJsonError(response, error, 400);
    return;
  }
  std::string sessionId;
  if (!NewSessionId(sessionId, error)) {
    SendJsonError(response, error, 400);
    return;
  }
  const std::string clientAddress = RequestClientAddress(direct, request);
  JsonRef displayMember = FindJsonMember(body, "displayID");
  if (!IsJsonString(displayMember)) {
    SendJsonError(response, "Missing displayID", 400);
    return;
  }
  const std::string displayId = displayMember->string;
  const bool showCursor = ReadJsonBoolMember(body, "showCursor", false);

  std::string hostAddress, peerHost;
  {
    // The first check refuses cheaply, before a display lookup and a transport are spent on the
    // request. It reserves nothing, so the limit is tested again when the entry is added.
    std::lock_guard lock(context.hostMutex);
    if (context.sessions.size() >= kMaxSessions) {
      SendJsonError(response, "Host session limit reached", 429);
      return;
    }
    if (direct) {
      if (!DirectStillAllowed(context, request)) {
        SendJsonError(response, "Authentication required.", 401);
        return;
      }
      // The host address is settled here and later handed to HandleOffer, which refuses an empty
      // one.
      hostAddress = DirectAddressForClient(GetRequestHeader(request, "Host"), clientAddress);
      if (hostAddress.empty()) {
        SendJsonError(response, "No active IPv4 interface available for Direct Network.", 500);
        return;
      }
    } else {
      hostAddress = context.tailnetStatus.ipv4;
      if (hostAddress.empty()) {
        SendJsonError(response, "No Tailscale IPv4 address", 400);
        return;
      }
      // Copied out under the lock because the peer is asked later without it. The name stays empty
      // when no peer has the client's address.
      peerHost = PeerHostOf(context.tailnetStatus, clientAddress);
    }
  }
  // The display list is built outside the lock: it asks the display system afresh.
  const std::optional<DisplayInfo> display = FindCaptureTarget(context, displayId);
  if (!display) {
    SendJsonError(response, "Display unavailable", 404);
    return;
  }

  // Built without the host lock, since the constructor creates the transport. Until the entry is
  // pushed below, this pointer is the only reference.
  auto session = std::make_shared<RemoteSession>(context.hevcProbe, *display, fps, maxBitrate, showCursor);
  // The constructor reports a failed transport only through a null handle, so it has to be tested
  // before the session is listed.
  if (!session->HasRtcSession()) {
    session.reset();
    SendJsonError(response, "BrindleRTC initialization failed", 400);
    return;
  }
  {
    std::unique_lock lock(context.hostMutex);
    const char* refusal = nullptr;
    int status = 0;
    // The lock was free while the session was built: with one slot left, two requests can both
    // pass the first check, and only this one stops the second.
    if (context.sessions.size() >= kMaxSessions) {
      refusal = "Host session limit reached";
      status = 429;
    } else if (direct && !DirectStillAllowed(context, request)) {
      refusal = "Authentication required.";
      status = 401;
    }
    if (refusal != nullptr) {
      // The session was never listed, so the reset destroys it; unlocking first keeps its
      // destructor from running under the host lock.
      lock.unlock();
      session.reset();
      SendJsonError(response, refusal, status);
      return;
    }
    // The list takes a second reference. The local one keeps the session alive through negotiation
    // even if another thread erases the entry meanwhile. From here on, each failure has to remove
    // the entry or find it already gone.
    context.sessions.push_back(SessionEntry{sessionId, clientAddress, display->id, hostAddress, direct, session});
    context.idleSince.reset();
  }

  // Asked with no lock held and the entry already listed, so the session counts toward the limit
  // while the peer is being asked. Direct requests skip the question.
  if (!direct && AskPeerViewing(peerHost, ReadJsonBoolMember(body, "switchDirection", false))) {
    std::shared_ptr<RemoteSession> released;
    {
      std::lock_guard lock(context.hostMutex);
      released = EraseSession(context.sessions, sessionId);
    }
    released.reset();
    JsonValue reply = MakeJsonObject();
    SetJsonStringMember(reply, "code", "reverse-control");
    SetJsonStringMember(reply, "error", "The other desktop is controlling this one.");
    SendJson(response, reply, 409);
    return;
  }
  {
    std::lock_guard lock(context.hostMutex);
    // The entry may have been erased while the peer was asked. Nothing is left to undo then, so
    // this answers directly instead of going through FailOffer.
    if (FindSession(context.sessions, sessionId) == nullptr) {
      SendJsonError(response, "Session closed", 404);
      return;
    }
  }
  // The entry is listed from here on, so the failures of the offer itself go through FailOffer,
  // which also records the message for the status.
  const OfferGuard guard{context, sessionId, response};
  JsonRef sdp = FindJsonMember(body, "sdp");
  if (!IsJsonString(sdp)) {
    FailOffer(guard, "Missing sdp");
    return;
  }
  const std::string codec = ReadJsonStringMember(body, "codec", "");
  const std::string preferredCodec = ReadJsonStringMember(body, "preferredCodec", "");
  JsonRef hevcMember = FindJsonMember(body, "hevcLevel");
  // A missing, non-integer or unknown level becomes 0 rather than refusing the offer.
  const int hevcLevel = IsJsonInteger(hevcMember) && IsHevcLevelId(static_cast<int>(ReadJsonInt64(hevcMember, 0)))
                            ? static_cast<int>(ReadJsonInt64(hevcMember, 0))
                            : 0;
  int maxWidth = 0, maxHeight = 0;
  // The limits count only as a pair: maxWidth 1920 with maxHeight 200 stores 1920, fails on 200
  // (below 320) and ends as 0 and 0.
  if (!ClientDimension(FindJsonMember(body, "maxWidth"), maxWidth) ||
      !ClientDimension(FindJsonMember(body, "maxHeight"), maxHeight)) {
    maxWidth = maxHeight = 0;
  }
  const bool audio = ReadJsonBoolMember(body, "audio", false);
  std::string answer;
  // Runs without the host lock, so other requests go on during negotiation; that is why the
  // listing is checked again afterwards.
  if (!session->HandleOffer(sdp->string, hostAddress, audio, answer, error, codec, preferredCodec, direct, hevcLevel,
                            maxWidth, maxHeight)) {
    FailOffer(guard, error.empty() ? "Session offer failed" : error);
    return;
  }
  {
    // A session removed meanwhile (DELETE, a direction switch, reaping) is not answered as live.
    std::unique_lock lock(context.hostMutex);
    const bool listed = FindSession(context.sessions, sessionId) != nullptr;
    // A direct request gets 401 both when access was withdrawn and when its entry has gone; the
    // 404 below is left for tailnet requests.
    if (direct && (!listed || !DirectStillAllowed(context, request))) {
      std::shared_ptr<RemoteSession> released = EraseSession(context.sessions, sessionId);
      lock.unlock();
      released.reset();
      SendJsonError(response, "Authentication required.", 401);
      return;
    }
    if (!listed) {
      lock.unlock();
      SendJsonError(response, "Session closed", 404);
      return;
    }
  }
  JsonValue reply = MakeJsonObject();
  SetJsonStringMember(reply, "sessionID", sessionId);
  SetJsonStringMember(reply, "sdp", answer);
  SendJson(response, reply, 200);
}

}  // namespace brindle
