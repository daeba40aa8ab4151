// POST "/api/wake": wakes a device by MAC (any tailnet or local caller) or, for a local caller,
// by the name of a cached device, relaying through a peer host when the device's LAN is not
// this machine's. Direct Network callers are refused before their body is read.
#pragma once

#include "host/host_api_context.h"
#include "host/http/http_server.h"

namespace brindle {

void AddWakeRoute(HttpServer& server, const HostApiContext& context, bool direct);
void HandleWakePost(const HostApiContext& context, HttpRequest& request, HttpResponse& response);

}  // namespace brindle
