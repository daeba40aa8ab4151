// The write side of the host API: updates, display modes, virtual displays, the local settings and
// the Direct Network switch. Each handler checks its caller, reads its JSON body and answers JSON;
// RegisterHostRoutes (host/host_routes.h) and RunHost place them in the route table.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/direct_listener.h"
#include "host/host_api_context.h"
#include "host/http/http_server.h"

namespace brindle {

// POST "/api/update/check": a check now, for the local user only.
void HandleUpdateCheckPost(const HostApiContext& context, bool direct, HttpRequest& request, HttpResponse& response);
// POST "/api/update/install": starts an available update for any caller the gate let in; only
// a local caller's options (panel restart, panel process, a forced check first) are read.
void HandleUpdateInstallPost(const HostApiContext& context, bool direct, HttpRequest& request, HttpResponse& response);

// GET "/api/displays/{id}/modes" lists a display's resolutions; POST "/api/displays/{id}/mode"
// changes or restores its mode ({id} "virtual" is the virtual display) and switches the
// requester's own session to the changed display.
void HandleDisplayModes(const HostApiContext& context, bool direct, HttpRequest& request, HttpResponse& response);
// POST "/api/displays": shows the virtual display at the size asked for (1920 x 1080 by default);
// an elevated host without the driver downloads and installs it first, another answers 412.
void HandleAddVirtualDisplay(const HostApiContext& context, HttpRequest& request, HttpResponse& response);
// DELETE "/api/displays/{id}": removes the virtual display; the sessions that showed it end.
void HandleRemoveVirtualDisplay(const HostApiContext& context, HttpRequest& request, HttpResponse& response);
// The virtual display for "virtual", else the display of that id; null for none.
const DisplayInfo* FindRouteDisplay(const std::vector<DisplayInfo>& displays, const std::string& id);
// A JSON integer from 1 to 32,768.
std::optional<int> ReadDisplayDimension(JsonRef value);
// A JSON integer from 640 to 32,768; `fallback` when absent or null.
std::optional<int> ReadVirtualDimension(JsonRef value, int fallback);
// The display routes, in the table's order.
void AddDisplayRoutes(HttpServer& server, const HostApiContext& context, bool direct);

// POST "/api/settings" (loopback only): the login item and the skipped update version.
void HandleSettingsPost(const HostApiContext& context, HttpRequest& request, HttpResponse& response);
// POST "/api/direct" (loopback only): switches Direct Network, moves its port or rotates its
// passcode; sessions opened through the old listener end when the passcode changes or Direct
// Network is turned off.
void HandleDirectPost(const DirectListenerContext& direct, std::mutex& directApplyMutex, HttpRequest& request,
                      HttpResponse& response);

// The two loopback-only settings routes, registered by RunHost after GET "/api/peers".
void AddLocalSettingsRoutes(HttpServer& server, const DirectListenerContext& direct, std::mutex& directApplyMutex);

}  // namespace brindle
