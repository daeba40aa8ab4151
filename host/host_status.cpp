#include "host/host_status.h"

#include "capture/displays/display_json.h"
#include "capture/virtual_display/virtual_display_devices.h"
#include "foundation/file_version.h"
#include "foundation/system/device_identity.h"
#include "foundation/system/login_and_update_settings.h"
#include "foundation/system/login_item.h"
#include "foundation/system/service_queries.h"
#include "host/http/http_json_reply.h"
#include "host/wake_status.h"
#include "network/wol/lan_interfaces.h"
#include "network/direct_status.h"
#include "platform/windows.h"

namespace brindle {
namespace {

const char* UpdateStateName(UpdateState state) {
  switch (state) {
    case kUpdateAvailable: return "available";
    case kUpdateDownloading: return "downloading";
    case kUpdateVerifying: return "verifying";
    case kUpdateInstalling: return "installing";
    case kUpdateError: return "error";
    default: return "idle";
  }
}

UpdateStatus CurrentUpdateStatus(const std::shared_ptr<UpdateManager>& manager) {
  if (manager) return GetUpdateStatus(manager);
  UpdateStatus idle;
  idle.currentVersion = GetFileVersionString();
  return idle;
}

}  // namespace

void WriteUpdateStatusJson(JsonRef object, const UpdateStatus& update) {
  SetJsonStringMember(object, "current", update.currentVersion);
  SetJsonStringMember(object, "state", UpdateStateName(update.state));
  if (update.state == kUpdateDownloading) {
    SetJsonDoubleMember(object, "progress", update.progress < 0 ? 0.0 : update.progress > 1 ? 1.0 : update.progress);
  }
  if (update.state == kUpdateError && !update.error.empty()) SetJsonStringMember(object, "error", update.error);
  if (update.state != kUpdateIdle && !update.availableVersion.empty()) {
    SetJsonStringMember(object, "available", update.availableVersion);
    if (!update.notes.empty()) SetJsonStringMember(object, "notes", update.notes);
  }
}

namespace {

// One element of "sessions"; under the host lock, which also keeps the last error up to date.
void WriteSessionJson(const HostApiContext& context, const SessionEntry& entry, JsonRef object) {
  const SessionSummary summary = entry.session->Summary();
  NoteSessionError(summary, GetTickCount64(), context.lastSessionError, context.lastSessionErrorAt);
  SetJsonStringMember(object, "id", entry.sessionId);
  SetJsonBoolMember(object, "direct", entry.direct);
  SetJsonStringMember(object, "connectionState", summary.connectionState);
  SetJsonStringMember(object, "iceState", summary.iceState);
  SetJsonIntMember(object, "width", summary.width);
  SetJsonIntMember(object, "height", summary.height);
  SetJsonIntMember(object, "fps", summary.fps);
  SetJsonIntMember(object, "framesEncoded", summary.framesEncoded);
  if (!summary.encoder.empty()) SetJsonStringMember(object, "encoder", summary.encoder);
  if (!summary.capture.empty()) SetJsonStringMember(object, "capture", summary.capture);
  if (!summary.colorConvert.empty()) SetJsonStringMember(object, "colorConvert", summary.colorConvert);
  if (entry.direct) return;
  const TailnetPeer* peer = FirstPeerWithAddress(context.tailnetStatus, entry.clientAddress);
  if (peer == nullptr) return;
  if (!peer->key.empty()) SetJsonStringMember(object, "peerId", peer->key);
  if (const std::string path = PeerNetworkPath(*peer); !path.empty()) SetJsonStringMember(object, "networkPath", path);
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
  const std::vector<DisplayInfo> displays = context.captureTargets();  // before the lock: it asks the display system
  const UpdateStatus update = CurrentUpdateStatus(context.updateManager);  // the manager has its own lock
  const bool virtualDisplayDriverInstalled = IsVirtualDisplayDriverInstalled();
  std::lock_guard lock(context.hostMutex);
  SetJsonStringMember(status, "name", name);
  SetJsonStringMember(status, "platform", "windows");
  SetJsonStringMember(status, "deviceType", deviceType);
  SetJsonStringMember(status, "url",
                      context.tailnetStatus.host.empty() ? std::string() : "https://" + context.tailnetStatus.host);
  SetJsonBoolMember(status, "screenRecording", !displays.empty());
  SetJsonBoolMember(status, "accessibility", true);
  JsonRef codecs = AddJsonArrayMember(status, "codecs");
  if (context.hevcProbe.Works()) AppendJsonString(codecs, "H265");
  AppendJsonString(codecs, "H264");
  SetJsonBoolMember(status, "sameDevice", local);
  SetJsonBoolMember(status, "localSettings", local);
  JsonRef displayList = AddJsonArrayMember(status, "displays");
  for (const auto& display : displays) WriteDisplayJson(AppendJsonObject(displayList), display);
  SetJsonUInt64Member(status, "connections", context.sessions.size());
  SetJsonStringMember(status, "networkError", context.tailnetStatus.networkError);
  SetJsonBoolMember(status, "launchAtLogin", launchAtLogin);
  SetJsonBoolMember(status, "remoteUnlock", remoteUnlock);
  SetJsonBoolMember(status, "displayModes", context.displayControlEnabled);
  SetJsonBoolMember(status, "virtualDisplays", context.displayControlEnabled);
  SetJsonBoolMember(status, "virtualDisplayDriverInstalled", virtualDisplayDriverInstalled);
  JsonRef sessionList = AddJsonArrayMember(status, "sessions");
  for (const auto& entry : context.sessions) WriteSessionJson(context, entry, AppendJsonObject(sessionList));
  if (!context.lastSessionError.empty()) SetJsonStringMember(status, "lastSessionError", context.lastSessionError);
  if (childExit.hasCode) SetJsonUInt64Member(status, "lastServiceChildExitCode", childExit.code);
  if (!childExit.at.empty()) SetJsonStringMember(status, "lastServiceChildExitAt", childExit.at);
  WriteUpdateStatusJson(AddJsonObjectMember(status, "update"), update);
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
  const std::string client = RequestClientAddress(direct, request);
  bool viewing = false;
  {
    std::lock_guard lock(context.hostMutex);
    for (const auto& entry : context.sessions) viewing = viewing || (!client.empty() && entry.clientAddress == client);
  }
  SetJsonBoolMember(device, "viewing", viewing);
  if (!direct) LanInterfacesJson(AddJsonArrayMember(device, "lan"), ListLanInterfaces());
  SendJson(response, device, 200);
}

}  // namespace brindle
