// The per-session routes: statistics, audio renegotiation, stream settings, display switch and
// DELETE. Only the address that created a session may read or steer it.
#include <memory>

#include "foundation/json_parser.h"
#include "host/http/http_json_reply.h"
#include "session/session_routes.h"

namespace brindle {
namespace {

constexpr char kEmptyEncoderName[] = "";
constexpr char kSoftwareEncoderName[] = "h264_mf_software";

// What a request needs from its list entry, copied under the host lock so that the rest runs
// without it. The shared pointer keeps the session alive even if another request erases the entry
// meanwhile.
struct SessionLookup {
  std::shared_ptr<RemoteSession> session;
  std::string hostAddress;
  bool direct = false;
  std::string networkPath;
};

// The stream settings a stream or display body may carry; false with the reply written.
struct StreamFields {
  std::optional<std::int32_t> fps, maxBitrate;
  std::optional<bool> showCursor;
};

// An absent or null fps leaves its field empty, which the session takes as "keep the current
// value". On false the error reply is already written, so callers just return.
bool ReadStreamFields(JsonRef body, StreamFields& fields, HttpResponse& response) {
  std::string error;
  JsonRef fps = FindJsonMember(body, "fps");
  if (fps && fps->kind != JsonKind::kNull) {
    std::int32_t value = 0;
    if (!ParseFrameRate(fps, value, error)) {
      SendJsonError(response, error, 400);
      return false;
    }
    fields.fps = value;
  }
  // The bitrate counts only when updateBitrate is true: "maxBitrateMbps": 10 alone changes
  // nothing, and with the flag it gives 10000000. With the flag but no number, ParseMaxBitrate
  // supplies its default of 50 Mb/s rather than keeping the current cap.
  if (ReadJsonBoolMember(body, "updateBitrate", false)) {
    std::int32_t value = 0;
    if (!ParseMaxBitrate(body, value, error)) {
      SendJsonError(response, error, 400);
      return false;
    }
    fields.maxBitrate = value;
  }
  // A showCursor that is not a boolean is ignored, not rejected.
  if (JsonRef cursor = FindJsonMember(body, "showCursor"); IsJsonBool(cursor)) fields.showCursor = ReadJsonBool(cursor, false);
  return true;
}

void SendStats(RemoteSession& session, const std::string& networkPath, HttpResponse& response) {
  JsonValue reply = MakeJsonObject();
  {
    SessionStats& stats = *session.stats();
    // Held only while the values are copied into the reply; sending happens after the release, so
    // a slow client does not hold up other users of the statistics.
    std::lock_guard lock(stats.mutex);
    SetJsonStringMember(reply, "encoderImplementation", stats.encoder);
    SetJsonBoolMember(reply, "powerEfficientEncoder",
                      stats.encoder != kEmptyEncoderName && stats.encoder != kSoftwareEncoderName);
    SetJsonIntMember(reply, "framesEncoded", stats.framesEncoded);
    SetJsonIntMember(reply, "frameWidth", stats.frameWidth);
    SetJsonIntMember(reply, "frameHeight", stats.frameHeight);
    SetJsonIntMember(reply, "targetBitrate", stats.targetBitrate);
    SetJsonIntMember(reply, "maxBitrate", stats.maxBitrate);
    SetJsonIntMember(reply, "captureFps", stats.captureFps);
    SetJsonDoubleMember(reply, "totalEncodeTime", stats.totalEncodeTime);
    SetJsonStringMember(reply, "error", stats.error);
  }
  if (!networkPath.empty()) SetJsonStringMember(reply, "networkPath", networkPath);
  SendJson(response, reply, 200);
}

// Runs without the host lock until the switch is done. The body, the stream fields and the display
// are all checked before the session is touched, so a rejected request leaves the stream as it
// was.
void HandleDisplaySwitch(const SessionRouteContext& context, const std::string& sessionId, RemoteSession& session,
                         HttpRequest& request, HttpResponse& response) {
  if (session.IsDead()) {
    SendJsonError(response, "Session closed", 404);
    return;
  }
  const JsonValue body = ParseJson(request.body);
  if (!body) {
    SendJsonError(response, "Invalid JSON body", 400);
    return;
  }
  if (!IsJsonObject(body)) {
    SendJsonError(response, "Expected a display switch object", 400);
    return;
  }
  std::string displayId;
  if (JsonRef id = FindJsonMember(body, "displayId"); IsJsonString(id)) {
    displayId = id->string;
  } else if (JsonRef legacy = FindJsonMember(body, "displayID"); IsJsonString(legacy)) {
    displayId = legacy->string;
  }
  if (displayId.empty()) {
    SendJsonError(response, "Missing displayId", 400);
    return;
  }
  StreamFields fields;
  if (!ReadStreamFields(body, fields, response)) return;
  const std::optional<DisplayInfo> display = FindCaptureTarget(context, displayId);
  if (!display) {
    SendJsonError(response, "Display unavailable", 404);
    return;
  }
  // Without an expected current display, SwitchDisplay does not take its early success return, so
  // true means that the pipeline accepted the request.
  if (!session.SwitchDisplay(*display, fields.fps, fields.maxBitrate, fields.showCursor, std::nullopt)) {
    // The session may have died since the check at the top; asking again separates a closed
    // session (404) from a failed switch (500).
    if (session.IsDead()) {
      SendJsonError(response, "Session closed", 404);
    } else {
      SendJsonError(response, "Could not switch display", 500);
    }
    return;
  }
  {
    std::lock_guard lock(context.hostMutex);
    // Looked up again because the list was unlocked during the switch: the entry may have gone or
    // moved. The pointer comparison makes sure that it still belongs to this session. The id is
    // read back from the session, so a later switch that has already finished is not overwritten
    // with this request's display.
    SessionEntry* entry = FindSession(context.sessions, sessionId);
    if (entry != nullptr && entry->session.get() == &session) entry->displayId = session.CurrentDisplayId();
  }
  SendEmptyJson(response);
}

}  // namespace

void HandleSessionRequest(const SessionRouteContext& context, bool direct, HttpRequest& request,
                          HttpResponse& response) {
  const std::string& sessionId = request.pathParam;
  const std::string requester = RequestClientAddress(direct, request);
  SessionLookup found;
  {
    std::lock_guard lock(context.hostMutex);
    SessionEntry* entry = FindSession(context.sessions, sessionId);
    // An unknown id and a session of another address get the same reply, so the requester cannot
    // tell whether the id exists.
    if (entry == nullptr || entry->clientAddress != requester) {
      SendJsonError(response, "Session closed", 404);
      return;
    }
    found.session = entry->session;
    // The tailnet status is shared host state, so the fallback address is copied while the lock is
    // held.
    found.hostAddress = entry->hostAddress.empty() ? context.tailnetStatus.ipv4 : entry->hostAddress;
    found.direct = entry->direct;
    if (!entry->direct) {
      if (const TailnetPeer* peer = FirstPeerWithAddress(context.tailnetStatus, entry->clientAddress)) {
        // A current address takes precedence over a relay. With neither, or with no matching peer,
        // the path stays empty and the statistics leave it out.
        if (!peer->curAddr.empty()) {
          found.networkPath = "direct";
        } else if (!peer->relay.empty()) {
          found.networkPath = "relay:" + peer->relay;
        }
      }
    }
    // The returned reference is dropped at once, but found.session still holds another, so the
    // session is not destroyed under the host lock.
    if (request.method == "DELETE") EraseSession(context.sessions, sessionId);
  }
  RemoteSession& session = *found.session;
  if (request.method == "DELETE") {
    SendEmptyJson(response);
    return;  // the session goes with the last reference, here at the end of the request
  }
  if (request.method == "GET") {
    SendStats(session, found.networkPath, response);
    return;
  }
  const std::string_view path = request.path;
  // Handled before the shared parsing below because HandleDisplaySwitch parses the body itself and
  // checks first whether the session is dead.
  if (path.ends_with("/display")) {
    HandleDisplaySwitch(context, sessionId, session, request, response);
    return;
  }
  const JsonValue body = ParseJson(request.body);
  if (!body) {
    SendJsonError(response, "Invalid JSON body", 400);
    return;
  }
  std::string error;
  if (path.ends_with("/stream")) {
    StreamFields fields;
    if (!ReadStreamFields(body, fields, response)) return;
    if (!session.UpdateStream(fields.fps, fields.maxBitrate, fields.showCursor, error)) {
      SendJsonError(response, error, 400);
      return;
    }
    SendEmptyJson(response);
    return;
  }
  // Of the registered session routes only the audio POST gets this far. Its offer goes to the
  // existing session together with the host address and the listener kind stored when the entry
  // was found.
  JsonRef sdp = FindJsonMember(body, "sdp");
  if (!IsJsonString(sdp)) {
    SendJsonError(response, "Missing sdp", 400);
    return;
  }
  std::string answer;
  if (!session.HandleOffer(sdp->string, found.hostAddress, true, answer, error, "", "", found.direct, 0, 0, 0)) {
    SendJsonError(response, error, 400);
    return;
  }
  JsonValue reply = MakeJsonObject();
  SetJsonStringMember(reply, "sdp", answer);
  SendJson(response, reply, 200);
}

}  // namespace brindle
