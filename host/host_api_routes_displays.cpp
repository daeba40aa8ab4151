/*
 * Serves the display endpoints: listing a monitor's modes, changing or restoring a mode, and
 * adding or removing the virtual display. Handlers look a display up with FindRouteDisplay in a
 * fresh captureTargets list; helpers that return false or an empty body have already sent the
 * error, so the caller just returns. A mode change takes one list before and one after, and
 * PlanFollowUp compares them under the host lock to pick a session to switch and others to notify.
 * Those sessions are called after the lock is released, through shared pointers copied while it
 * was held.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capture/display_modes/display_modes.h"
#include "capture/displays/display_json.h"
#include "capture/virtual_display/virtual_display_control.h"
#include "capture/virtual_display/virtual_display_devices.h"
#include "foundation/json_parser.h"
#include "foundation/process_utilities.h"
#include "host/host_api_routes.h"
#include "host/http/http_json_reply.h"
#include "setup/vdd/vdd_install.h"

namespace brindle {
namespace {

// Inclusive upper bound for a requested width or height. Doubled for hiDPI it gives 65536, which
// still fits an int.
constexpr std::int64_t kMaxDisplayDimension = 32768;
constexpr std::int64_t kMinVirtualDimension = 640;
constexpr int kDefaultVirtualWidth = 1920;
constexpr int kDefaultVirtualHeight = 1080;
constexpr char kDriverMissing[] =
    "Virtual Display Driver is not installed. Click Add Virtual Display in the Brindle panel on Windows to install it "
    "in one click.";
constexpr char kVirtualId[] = "virtual";
constexpr char kUnsupportedMode[] = "This monitor does not support that resolution at a compatible refresh rate.";

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The result points into `displays`, so it is valid only while that vector lives and is not
// changed; null when no id matches.
const DisplayInfo* FindById(const std::vector<DisplayInfo>& displays, const std::string& id) {
  for (const DisplayInfo& display : displays) {
    if (display.id == id) return &display;
  }
  return nullptr;
}

// A session to switch to the changed display, and the sessions to tell about a changed desktop.
struct ModeFollowUp {
  std::shared_ptr<RemoteSession> switched;
  std::string switchedId;
  std::string switchedFrom;  // its display when planned: a session that moved on since stays put
  std::vector<std::shared_ptr<RemoteSession>> noticed;
};

// Under the host lock: only the requester's own session is switched (its id, client address and
// display together); the others whose display moved or changed size hear about it.
ModeFollowUp PlanFollowUp(SessionList& sessions, const std::string& sessionId, const std::string& clientAddress,
                          const std::vector<DisplayInfo>& before, const std::vector<DisplayInfo>& after,
                          const DisplayInfo& oldDisplay, const DisplayInfo& newDisplay) {
  ModeFollowUp plan;
  for (SessionEntry& entry : sessions) {
    // The display may carry a new id after the change, so a session on either the old or the new
    // id qualifies. An empty session id in the request matches nobody, and then the sessions are
    // only considered for a notice.
    const bool requester = !sessionId.empty() && entry.sessionId == sessionId && entry.clientAddress == clientAddress &&
                           (entry.displayId == newDisplay.id || entry.displayId == oldDisplay.id);
    if (requester) {
      const DisplayInfo* was = FindById(before, entry.displayId);
      // A request that leaves the id, rectangle and refresh rate as they were plans no switch.
      // Going from 1920x1080 to 2560x1440, or from 60 to 120 Hz at the same size, does.
      if (entry.displayId != newDisplay.id || was == nullptr || !SameRect(was->desktopRect, newDisplay.desktopRect) ||
          was->refreshRate != newDisplay.refreshRate) {
        plan.switched = entry.session;
        plan.switchedId = entry.sessionId;
        plan.switchedFrom = entry.displayId;
      }
      // The requester is never added to `noticed`, even when no switch is needed.
      continue;
    }
    const DisplayInfo* was = FindById(before, entry.displayId);
    const DisplayInfo* now = FindById(after, entry.displayId);
    // Position counts as well as size: if a neighbour's left edge moves from 1920 to 2560, its
    // rectangle differs although its size is the same. A refresh rate change alone gives no
    // notice, nor does a display missing from either list.
    if (was != nullptr && now != nullptr && !SameRect(was->desktopRect, now->desktopRect)) {
      plan.noticed.push_back(entry.session);
    }
  }
  return plan;
}

// The change a POST asks for; false with the reply already sent.
bool ChangeMode(JsonRef body, const DisplayInfo& display, HttpResponse& response) {
  const bool isVirtual = IsVirtualDisplayDevice(display.gdiName);
  if (ReadJsonBoolMember(body, "restore", false)) {
    if (!isVirtual && !RestoreDisplayMode(display)) {
      SendJsonError(response, kUnsupportedMode, 422);
      return false;
    }
    return true;
  }
  const std::optional<int> width = ReadDisplayDimension(FindJsonMember(body, "width"));
  const std::optional<int> height = ReadDisplayDimension(FindJsonMember(body, "height"));
  if (!width || !height) {
    SendJsonError(response, "Invalid display dimensions", 400);
    return false;
  }
  const bool hiDPI = ReadJsonBoolMember(body, "hiDPI", false);
  std::string error;
  // The virtual display gets the requested size and the hiDPI flag separately, while a physical
  // monitor gets a pixel size that is already scaled.
  if (isVirtual) {
    if (!SetVirtualDisplayMode(*width, *height, hiDPI, &error)) {
      SendJsonError(response, error.empty() ? "Could not update virtual display mode." : error, 422);
      return false;
    }
    return true;
  }
  // For a physical monitor hiDPI means twice the pixels each way: 1280x800 is requested as
  // 2560x1600.
  const int scale = hiDPI ? 2 : 1;
  if (!SetDisplayResolution(display, *width * scale, *height * scale, &error)) {
    // An empty error text on failure is answered as an unsupported mode (422); a failure with its
    // own text is passed on as a 400.
    if (error.empty()) {
      SendJsonError(response, kUnsupportedMode, 422);
    } else {
      SendJsonError(response, error, 400);
    }
    return false;
  }
  return true;
}

// The request's JSON object; empty with the refusal sent ("Invalid JSON body", or `notObject`).
JsonValue ReadObjectBody(const HttpRequest& request, HttpResponse& response, const char* notObject) {
  JsonValue body = ParseJsonString(request.body);
  if (!body) {
    SendJsonError(response, "Invalid JSON body", 400);
    return body;
  }
  if (!IsJsonObject(body)) {
    SendJsonError(response, notObject, 400);
    return JsonValue();
  }
  return body;
}

// The size the driver is installed with: doubled for hiDPI, clamped and made even as the
// virtual display's own sizes are.
int InstallDimension(int value, bool hiDPI, int low, int high) {
  return std::clamp(value * (hiDPI ? 2 : 1), low, high) & ~1;
}

// Measures by subtracting edges, so a display left of the primary works too: left -1920 and right
// 0 give a width of 1920.
bool HasPixelSize(const DisplayInfo& display, int width, int height) {
  return display.desktopRect.right - display.desktopRect.left == width &&
         display.desktopRect.bottom - display.desktopRect.top == height;
}

void SendDisplay(HttpResponse& response, const DisplayInfo& display) {
  JsonValue reply = MakeJsonObject();
  WriteDisplayJson(reply, display);
  SendJson(response, reply, 200);
}

}  // namespace

std::optional<int> ReadVirtualDimension(JsonRef value, int fallback) {
  if (!value || value->kind == JsonKind::kNull) return fallback;
  if (!IsJsonInteger(value)) return std::nullopt;
  const std::int64_t dimension = ReadJsonInt64(value, 0);
  if (dimension < kMinVirtualDimension || dimension > kMaxDisplayDimension) return std::nullopt;
  return static_cast<int>(dimension);
}

// There is no fallback here, since a mode change has to name its size; 1 and 32768 are both
// accepted.
std::optional<int> ReadDisplayDimension(JsonRef value) {
  if (!IsJsonInteger(value)) return std::nullopt;
  const std::int64_t dimension = ReadJsonInt64(value, 0);
  if (dimension < 1 || dimension > kMaxDisplayDimension) return std::nullopt;
  return static_cast<int>(dimension);
}

// The id "virtual" stands for the first virtual display in the list, so a client can address it
// without knowing its real id. The pointer refers to an element of `displays`, which the caller
// must keep alive.
const DisplayInfo* FindRouteDisplay(const std::vector<DisplayInfo>& displays, const std::string& id) {
  if (id != kVirtualId) return FindById(displays, id);
  for (const DisplayInfo& display : displays) {
    if (IsVirtualDisplayDevice(display.gdiName)) return &display;
  }
  return nullptr;
}

// Serves both the GET and the POST route. Any method but POST lists the modes and returns before
// the change.
void HandleDisplayModes(const HostApiContext& context, bool direct, HttpRequest& request, HttpResponse& response) {
  // Held across the change: status requests and the maintenance loop wait for it (a virtual
  // display's change is bounded at 10 s).
  std::unique_lock lock(context.hostMutex);
  if (!context.displayControlEnabled) {
    SendJsonError(response, "Physical display modes unavailable", 404);
    return;
  }
  const std::vector<DisplayInfo> before = context.captureTargets();
  const DisplayInfo* found = FindRouteDisplay(before, request.pathParam);
  if (found == nullptr) {
    SendJsonError(response, "Display unavailable", 404);
    return;
  }
  const DisplayInfo oldDisplay = *found;
  if (request.method != "POST") {
    JsonValue modes = MakeJsonArray();
    std::string error;
    if (!WriteDisplayModesJson(modes, oldDisplay, &error)) {
      SendJsonError(response, error.empty() ? "Display is no longer available" : error, 400);
      return;
    }
    SendJson(response, modes, 200);
    return;
  }
  const JsonValue body = ReadObjectBody(request, response, "Expected a mode request");
  if (!body) return;
  if (!ChangeMode(body, oldDisplay, response)) return;
  // The maintenance loop puts the modes back 3 s after the last session ends.
  context.displayModesDirty = true;
  // The maintenance tick sets this marker only when it is empty. A leftover time from an earlier
  // idle spell would make the 3 s wait look finished and undo the new mode too early.
  context.idleSince.reset();
  const std::vector<DisplayInfo> after = context.captureTargets();
  // Looked up again because the change can alter the rectangle or remove the display; `before`
  // still holds the old state for the comparison.
  const DisplayInfo* changed = FindRouteDisplay(after, request.pathParam);
  if (changed == nullptr) {
    SendJsonError(response, "Display disconnected", 404);
    return;
  }
  const DisplayInfo newDisplay = *changed;
  ModeFollowUp plan = PlanFollowUp(context.sessions, ReadJsonStringMember(body, "sessionID", ""),
                                   RequestClientAddress(direct, request), before, after, oldDisplay, newDisplay);
  // The reply is built from the copy in newDisplay and can still gain a member once the switch
  // result is known.
  JsonValue reply = MakeJsonObject();
  WriteDisplayJson(reply, newDisplay);
  // The lock has to go before the session calls, and also because the block below locks the same
  // mutex again on this thread.
  lock.unlock();

  if (plan.switched) {
    if (plan.switched->SwitchDisplay(newDisplay, std::nullopt, std::nullopt, std::nullopt, plan.switchedFrom)) {
      std::lock_guard relock(context.hostMutex);
      // The list may have changed while the lock was free, so the entry is found again by id. It
      // records the display the session reports, not the one that was asked for.
      if (SessionEntry* entry = FindSession(context.sessions, plan.switchedId)) {
        entry->displayId = plan.switched->CurrentDisplayId();
      }
    } else {
      // The mode change stands even when the running session could not follow it, so the reply is
      // still a 200 and tells the client to reconnect.
      SetJsonBoolMember(reply, "reconnectRequired", true);
    }
  }
  for (const auto& session : plan.noticed) session->NotifyDisplayConfigurationChanged();
  SendJson(response, reply, 200);
  plan = ModeFollowUp{};  // the last references may end sessions here, outside the host lock
}

void HandleAddVirtualDisplay(const HostApiContext& context, HttpRequest& request, HttpResponse& response) {
  if (!context.displayControlEnabled) {
    SendJsonError(response, "Virtual displays unavailable", 404);
    return;
  }
  const JsonValue body = ReadObjectBody(request, response, "Expected a virtual display request");
  if (!body) return;
  const std::optional<int> width = ReadVirtualDimension(FindJsonMember(body, "width"), kDefaultVirtualWidth);
  const std::optional<int> height = ReadVirtualDimension(FindJsonMember(body, "height"), kDefaultVirtualHeight);
  if (!width || !height) {
    SendJsonError(response, "Invalid display dimensions", 400);
    return;
  }
  const bool hiDPI = ReadJsonBoolMember(body, "hiDPI", false);
  if (!IsVirtualDisplayDriverInstalled()) {
    // Installing needs an elevated process. Without that the client gets a 412 whose "code" member
    // it can tell apart from other errors without reading the text.
    if (!IsProcessElevated()) {
      JsonValue refusal = MakeJsonObject();
      SetJsonStringMember(refusal, "error", kDriverMissing);
      SetJsonStringMember(refusal, "code", "vdd-not-installed");
      SendJson(response, refusal, 412);
      return;
    }
    const int installWidth = InstallDimension(*width, hiDPI, 640, 5120);
    const int installHeight = InstallDimension(*height, hiDPI, 480, 2880);
    const VddInstallResult installed = InstallVddInProcess(installWidth, installHeight);
    if (!installed.installed) {
      SendJsonError(response, installed.message.empty() ? "Could not install Virtual Display Driver." : installed.message,
                    500);
      return;
    }
    const std::vector<DisplayInfo> displays = context.captureTargets();
    const DisplayInfo* shown = FindRouteDisplay(displays, kVirtualId);
    // A fresh install may already show the display at the wanted size, which saves setting the
    // mode again: 1920x1080 with hiDPI is compared with 3840x2160. Otherwise control falls through
    // to SetVirtualDisplayMode, as it does when the driver was there before.
    if (shown != nullptr && HasPixelSize(*shown, installWidth, installHeight)) {
      SendDisplay(response, *shown);
      return;
    }
  }
  std::string error;
  if (!SetVirtualDisplayMode(*width, *height, hiDPI, &error)) {
    SendJsonError(response, error.empty() ? "Could not create virtual display." : error, 500);
    return;
  }
  const std::vector<DisplayInfo> displays = context.captureTargets();
  const DisplayInfo* shown = FindRouteDisplay(displays, kVirtualId);
  if (shown == nullptr) {
    SendJsonError(response, "The virtual display is unavailable.", 500);
    return;
  }
  SendDisplay(response, *shown);
}

void HandleRemoveVirtualDisplay(const HostApiContext& context, HttpRequest& request, HttpResponse& response) {
  if (!context.displayControlEnabled) {
    SendJsonError(response, "Virtual displays unavailable", 404);
    return;
  }
  const std::vector<DisplayInfo> displays = context.captureTargets();
  const DisplayInfo* target = FindRouteDisplay(displays, request.pathParam);
  // The path id can also name a physical monitor, which must not get as far as the removal.
  if (target == nullptr || !IsVirtualDisplayDevice(target->gdiName)) {
    SendJsonError(response, "Virtual display not found.", 404);
    return;
  }
  const std::string removedId = target->id;
  std::string error;
  if (!RemoveVirtualDisplays(&error)) {
    SendJsonError(response, error.empty() ? "Could not remove virtual display." : error, 500);
    return;
  }
  std::vector<std::shared_ptr<RemoteSession>> ended;
  {
    std::lock_guard lock(context.hostMutex);
    for (auto it = context.sessions.begin(); it != context.sessions.end();) {
      // Compares what the session itself reports, not the entry's stored displayId.
      if (it->session && it->session->CurrentDisplayId() == removedId) {
        // The pointer is moved out before the erase, so erasing the entry cannot destroy the
        // session while the host lock is held.
        ended.push_back(std::move(it->session));
        it = context.sessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& session : ended) session->NotifyDisplayConfigurationChanged();
  SendEmptyJson(response);
  ended.clear();  // the sessions end here, outside the host lock
}

// The handlers keep a reference to `context`, which must outlive the server's use of them;
// `direct` is copied. Only the mode routes need it, to work out the client address that identifies
// the requester's session.
void AddDisplayRoutes(HttpServer& server, const HostApiContext& context, bool direct) {
  AddPostRoute(server, "/api/displays", [&context](HttpRequest& request, HttpResponse& response) {
    HandleAddVirtualDisplay(context, request, response);
  });
  AddDeleteRoute(server, "/api/displays/{id}", [&context](HttpRequest& request, HttpResponse& response) {
    HandleRemoveVirtualDisplay(context, request, response);
  });
  AddGetRoute(server, "/api/displays/{id}/modes", [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleDisplayModes(context, direct, request, response);
  });
  AddPostRoute(server, "/api/displays/{id}/mode", [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleDisplayModes(context, direct, request, response);
  });
}

}  // namespace brindle
