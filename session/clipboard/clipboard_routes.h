// GET and POST "/api/clipboard": the browser reads the remote clipboard's text and puts text,
// HTML or uploaded files on it (pasting them at the drop point when asked). Only a device with a
// remote session on the same listener may call them.
#pragma once

#include "host/http/http_request.h"
#include "host/http/http_response.h"
#include "session/session_routes.h"

namespace brindle {

void HandleClipboardGet(const SessionRouteContext& context, bool direct, HttpRequest& request, HttpResponse& response);
void HandleClipboardPost(const SessionRouteContext& context, bool direct, HttpRequest& request, HttpResponse& response);

}  // namespace brindle
