/*
 * Answers the requests to check for an update and to install one, each replying with the update
 * manager's current status. A check is refused unless it is local and did not come through the
 * Direct listener. An install is accepted from other callers too, but their body is ignored and
 * the defaults apply.
 */
#include <cstdint>

#include "foundation/json_parser.h"
#include "foundation/system/device_identity.h"
#include "foundation/system/login_and_update_settings.h"
#include "host/host_api_routes.h"
#include "host/host_status.h"
#include "host/http/http_json_reply.h"

namespace brindle {
namespace {

// A process id as the apply step takes it: 0 for none, a negative number or one out of range.
int ReadPanelPid(JsonRef body) {
  JsonRef member = FindJsonMember(body, "panelPid");
  if (!IsJsonInteger(member)) return 0;
  const std::int64_t pid = ReadJsonInt64(member, 0);
  // The bound is tested in 64 bits, because 4294968530 cast straight to int would become 1234, the
  // id of some other process.
  return pid > 0 && pid <= INT32_MAX ? static_cast<int>(pid) : 0;
}

}  // namespace

void HandleUpdateCheckPost(const HostApiContext& context, bool direct, HttpRequest& request, HttpResponse& response) {
  if (direct || !context.isLocalRequest(request)) {
    SendJsonError(response, "Local access required.", 403);
    return;
  }
  const JsonValue body = ParseJsonString(request.body);
  // The body is optional: one that is missing, malformed or not an object counts as a manual check
  // and is not an error.
  const bool manual = IsJsonObject(body) ? ReadJsonBoolMember(body, "manual", true) : true;
  const UpdateCheckResult result =
      CheckForUpdateNow(context.updateManager, CurrentUiLanguage(), manual, ReadSkippedUpdateVersion());
  JsonValue reply = MakeJsonObject();
  // A failed check is still a 200; the client reads "ok" and "error" to learn the outcome.
  SetJsonBoolMember(reply, "ok", result.ok);
  SetJsonBoolMember(reply, "updateAvailable", result.available);
  SetJsonStringMember(reply, "currentVersion", result.currentVersion);
  SetJsonStringMember(reply, "error", result.error);
  WriteUpdateStatusJson(AddJsonObjectMember(reply, "update"), GetUpdateStatus(context.updateManager));
  SendJson(response, reply, 200);
}

void HandleUpdateInstallPost(const HostApiContext& context, bool direct, HttpRequest& request, HttpResponse& response) {
  bool relaunchPanel = false;
  int panelPid = 0;
  std::string language;
  // Only the local user's panel may ask to be restarted, or name a process to wait for.
  if (!direct && context.isLocalRequest(request)) {
    const JsonValue body = ParseJsonString(request.body);
    if (IsJsonObject(body)) {
      relaunchPanel = ReadJsonBoolMember(body, "relaunchPanel", false);
      panelPid = ReadPanelPid(body);
      // The language stays empty unless a local caller marks the install as manual.
      if (ReadJsonBoolMember(body, "manual", false)) language = CurrentUiLanguage();
    }
  }
  if (!ApplyUpdateNow(context.updateManager, relaunchPanel, panelPid, language)) {
    SendJsonError(response, "No update available.", 409);
    return;
  }
  JsonValue reply = MakeJsonObject();
  WriteUpdateStatusJson(AddJsonObjectMember(reply, "update"), GetUpdateStatus(context.updateManager));
  SendJson(response, reply, 200);
}

}  // namespace brindle
