// The write side of the host API: updates, display modes, virtual displays, the local settings and
// the Direct Network switch. Each handler checks its caller, reads its JSON body and answers JSON;
// RegisterHostRoutes (host/host_routes.h) and RunHost place them in the route table.
#pragma once

#include <mutex>

#include "host/direct_listener.h"
#include "host/host_api_context.h"
#include "host/http/http_server.h"

namespace brindle {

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
