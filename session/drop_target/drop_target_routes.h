// GET and POST "/api/drop-target": what lies under the browser's pointer on the remote desktop.
// A folder found there is granted to the calling device as an upload destination for a while.
// Only a device with a remote session on the same listener may call them.
#pragma once

#include <string>

#include "host/http/http_request.h"
#include "host/http/http_response.h"
#include "session/session_routes.h"

namespace brindle {

void HandleDropTargetGet(const SessionRouteContext& context, bool direct, HttpRequest& request, HttpResponse& response);
void HandleDropTargetPost(const SessionRouteContext& context, bool direct, HttpRequest& request,
                          HttpResponse& response);
void DescribeDropTarget(TransferContext& transfer, const std::string& clientAddress, double x, double y,
                        const std::string& displayId, HttpResponse& response);

}  // namespace brindle
