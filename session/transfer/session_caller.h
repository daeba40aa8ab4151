// Who may use the clipboard, drop-target and file routes: only a device with a remote session
// open on the same listener. Any local process passes the loopback gate, and any tailnet device
// the tailnet gate; neither may read the console user's clipboard, paste into it or plant and
// fetch files as that user without a session.
#pragma once

#include <string>

#include "host/http/http_request.h"
#include "host/http/http_response.h"
#include "session/session_routes.h"

namespace brindle {

// True with the caller's address when the request may go on; otherwise the 403 reply is written:
// "Open Brindle from another tailnet device" for a request from this machine on the loopback
// listener, "No remote session from this device" for a caller without a live session.
bool RequireSessionCaller(const SessionRouteContext& context, bool direct, const HttpRequest& request,
                          HttpResponse& response, std::string& clientAddress);

}  // namespace brindle
