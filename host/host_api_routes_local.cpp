/*
 * Handles the two settings endpoints, both refused with a 403 unless the request is local: one
 * saves login and update settings, the other reconfigures the Direct listener. The Direct change
 * copies the running settings, overlays the request, makes a token if needed, applies the result,
 * and then takes out sessions that may no longer continue. directApplyMutex covers that whole
 * sequence, while the host lock is held only briefly to copy or edit shared state.
 */
#include "foundation/json_parser.h"
#include "foundation/system/login_and_update_settings.h"
#include "host/host_api_routes.h"
#include "host/http/http_json_reply.h"
#include "network/direct_status.h"

namespace brindle {
namespace {

constexpr char kLocalSettingsRequired[] = "Local settings required";
constexpr char kLocalAccessRequired[] = "Local access required.";
constexpr char kInvalidJsonBody[] = "Invalid JSON body";
constexpr char kInvalidDirectPort[] = "Direct port must be between 1024 and 65535 (excluding 7443 and 17581).";

// The settings a POST "/api/direct" body asks for, on top of the running ones; false with the
// reply already sent.
bool ReadDirectRequest(JsonRef body, DirectNetworkSettings& settings, bool& rotateToken, HttpResponse& response) {
  JsonRef enabled = FindJsonMember(body, "enabled");
  // A missing or non-boolean "enabled" keeps the running value.
  if (IsJsonBool(enabled)) settings.enabled = ReadJsonBool(enabled, settings.enabled);
  JsonRef port = FindJsonMember(body, "port");
  if (port && port->kind != JsonKind::kNull) {
    const std::int64_t value = IsJsonInteger(port) ? ReadJsonInt64(port, 0) : 0;
    // The range is tested before the narrowing cast: 4294975739 would otherwise wrap to 8443 and
    // could pass as a valid port. A missing or null port never gets here and keeps the current
    // one.
    if (!IsJsonInteger(port) || value < 0 || value > 65535 || !IsValidDirectPort(static_cast<int>(value))) {
      SendJsonError(response, kInvalidDirectPort, 400);
      return false;
    }
    settings.port = static_cast<std::uint16_t>(value);
  }
  rotateToken = ReadJsonBoolMember(body, "rotateToken", false);
  return true;
}

// Takes the sessions of the Direct listener out of the list; they end when the caller lets them go,
// after the host lock is released.
std::vector<std::shared_ptr<RemoteSession>> TakeDirectSessions(SessionList& sessions) {
  std::vector<std::shared_ptr<RemoteSession>> taken;
  for (auto it = sessions.begin(); it != sessions.end();) {
    if (it->direct) {
      // Moved out first so that the erase cannot run the session's destructor under the host lock.
      taken.push_back(std::move(it->session));
      it = sessions.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

}  // namespace

void HandleSettingsPost(const HostApiContext& context, HttpRequest& request, HttpResponse& response) {
  if (!context.isLocalRequest(request)) {
    SendJsonError(response, kLocalSettingsRequired, 403);
    return;
  }
  const JsonValue body = ParseJsonString(request.body);
  if (!body) {
    SendJsonError(response, kInvalidJsonBody, 400);
    return;
  }
  std::string error;
  if (!ApplyLoginAndUpdateSettings(body, &error)) {
    SendJsonError(response, error.empty() ? "Could not save settings" : error, 400);
    return;
  }
  JsonValue reply = MakeJsonObject();
  SetJsonBoolMember(reply, "ok", true);
  SendJson(response, reply, 200);
}

void HandleDirectPost(const DirectListenerContext& direct, std::mutex& directApplyMutex, HttpRequest& request,
                      HttpResponse& response) {
  const HostApiContext& context = direct.apiContext;
  if (!context.isLocalRequest(request)) {
    SendJsonError(response, kLocalAccessRequired, 403);
    return;
  }
  const JsonValue body = ParseJsonString(request.body);
  if (!body) {
    SendJsonError(response, kInvalidJsonBody, 400);
    return;
  }
  if (!IsJsonObject(body)) {
    SendJsonError(response, "Expected a JSON object", 400);
    return;
  }
  // Taken before the host lock, in the same order as the maintenance thread's RetryDirect; the
  // reverse order in either place could deadlock. It also stops two changes from starting from the
  // same old settings.
  std::lock_guard applyLock(directApplyMutex);
  DirectNetworkSettings old;
  {
    std::lock_guard lock(context.hostMutex);
    old = context.directSettings;
  }
  DirectNetworkSettings next = old;
  bool rotateToken = false;
  if (!ReadDirectRequest(body, next, rotateToken, response)) return;
  // An enabled listener must have a token, so the first enable creates one. Asking for rotation
  // creates one even while the listener is off.
  if (rotateToken || (next.enabled && next.token.empty())) {
    std::string error;
    next.token = GenerateDirectToken(&error);
    if (next.token.empty()) {
      SendJsonError(response, error.empty() ? "Failed to generate random token" : error, 500);
      return;
    }
  }
  // A new token or switching off ends the Direct sessions. A change of port alone, say 8443 to
  // 9443, does not put them on the list to be dropped.
  const bool dropDirectSessions = next.token != old.token || (old.enabled && !next.enabled);
  std::string error;
  if (!ApplyDirectNetwork(direct, next, true, &error)) {
    SendJsonError(response, error.empty() ? "Could not apply Direct Network settings" : error, 500);
    return;
  }
  std::vector<std::shared_ptr<RemoteSession>> ended;
  JsonValue reply;
  {
    std::lock_guard lock(context.hostMutex);
    // Runs only after the settings were applied, so a failed apply leaves the sessions in the
    // list.
    if (dropDirectSessions) ended = TakeDirectSessions(context.sessions);
    // Reports the shared settings and error as they stand after the apply, not the requested
    // values.
    reply = DirectStatusJson(context.directSettings, context.directError);
  }
  SendJson(response, reply, 200);
  ended.clear();  // the sessions end here, outside the host lock
}

// The handlers hold references to `direct` and the mutex, so both must outlive the server's use of
// them.
void AddLocalSettingsRoutes(HttpServer& server, const DirectListenerContext& direct, std::mutex& directApplyMutex) {
  const HostApiContext& context = direct.apiContext;
  AddPostRoute(server, "/api/settings", [&context](HttpRequest& request, HttpResponse& response) {
    HandleSettingsPost(context, request, response);
  });
  AddPostRoute(server, "/api/direct", [&direct, &directApplyMutex](HttpRequest& request, HttpResponse& response) {
    HandleDirectPost(direct, directApplyMutex, request, response);
  });
}

}  // namespace brindle
