#include "host/host_status.h"

#include "foundation/system/device_identity.h"
#include "foundation/system/login_and_update_settings.h"
#include "foundation/system/login_item.h"
#include "foundation/system/service_queries.h"
#include "host/http/http_json_reply.h"
#include "host/wake_status.h"
#include "network/wol/lan_interfaces.h"
#include "network/direct_status.h"

namespace brindle {
namespace {

// The program's version until the version resource is read by the update manager.
constexpr char kCurrentVersion[] = "0.1.0";

void WriteUpdateStatusJson(JsonRef object) {
  SetJsonStringMember(object, "current", kCurrentVersion);
  SetJsonStringMember(object, "state", "idle");
}

}  // namespace

void BuildHostStatusJson(const HostApiContext& context, bool direct, JsonRef status, const HttpRequest& request) {
  const bool local = !direct && context.isLocalRequest(request);
  const std::string name = GetDeviceName();
  const std::string deviceType = GetPlatformRole();
  const bool launchAtLogin = IsLoginItemEnabled();
  const bool remoteUnlock = IsServiceInstalled();
  const ServiceChildExit childExit = remoteUnlock ? ReadServiceChildExit() : ServiceChildExit{};
  const std::string skippedUpdateVersion = local ? ReadSkippedUpdateVersion() : std::string();
  std::lock_guard lock(context.hostMutex);
  SetJsonStringMember(status, "name", name);
  SetJsonStringMember(status, "platform", "windows");
  SetJsonStringMember(status, "deviceType", deviceType);
  SetJsonStringMember(status, "url",
                      context.tailnetStatus.host.empty() ? std::string() : "https://" + context.tailnetStatus.host);
  SetJsonBoolMember(status, "screenRecording", false);  // no capture target is listed yet
  SetJsonBoolMember(status, "accessibility", true);
  JsonRef codecs = AddJsonArrayMember(status, "codecs");
  AppendJsonString(codecs, "H264");
  SetJsonBoolMember(status, "sameDevice", local);
  SetJsonBoolMember(status, "localSettings", local);
  AddJsonArrayMember(status, "displays");
  SetJsonUInt64Member(status, "connections", 0);
  SetJsonStringMember(status, "networkError", context.tailnetStatus.networkError);
  SetJsonBoolMember(status, "launchAtLogin", launchAtLogin);
  SetJsonBoolMember(status, "remoteUnlock", remoteUnlock);
  SetJsonBoolMember(status, "displayModes", context.displayControlEnabled);
  SetJsonBoolMember(status, "virtualDisplays", context.displayControlEnabled);
  SetJsonBoolMember(status, "virtualDisplayDriverInstalled", false);
  AddJsonArrayMember(status, "sessions");
  if (!context.lastSessionError.empty()) SetJsonStringMember(status, "lastSessionError", context.lastSessionError);
  if (childExit.hasCode) SetJsonUInt64Member(status, "lastServiceChildExitCode", childExit.code);
  if (!childExit.at.empty()) SetJsonStringMember(status, "lastServiceChildExitAt", childExit.at);
  WriteUpdateStatusJson(AddJsonObjectMember(status, "update"));
  WriteDirectStatusJson(AddJsonObjectMember(status, "direct"), context.directSettings, context.directError, local);
  WriteWakeStatusJson(status, context.tailnetStatus, direct);
  if (local) SetJsonStringMember(status, "skippedUpdateVersion", skippedUpdateVersion);
}

void HandleStatusGet(const HostApiContext& context, bool direct, HttpRequest& request, HttpResponse& response) {
  JsonValue status = MakeJsonObject();
  BuildHostStatusJson(context, direct, status, request);
  SendJson(response, status, 200);
}

void HandleDeviceGet(const HostApiContext& context, bool direct, HttpRequest& request, HttpResponse& response) {
  JsonValue device = MakeJsonObject();
  SetJsonStringMember(device, "service", "brindle");
  SetJsonStringMember(device, "name", GetDeviceName());
  SetJsonStringMember(device, "deviceType", GetPlatformRole());
  SetJsonBoolMember(device, "viewing", false);  // no session list yet: nobody views this host
  if (!direct) LanInterfacesJson(AddJsonArrayMember(device, "lan"), ListLanInterfaces());
  SendJson(response, device, 200);
}

}  // namespace brindle
