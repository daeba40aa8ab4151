// The read side of the host API: the device record peers probe, the full host status the tray,
// panel, command line and web client poll, and the web client's start page with the status
// already inside it. Handlers run on connection threads.
#pragma once

#include <string>
#include <string_view>

#include "foundation/json_value.h"
#include "host/host_api_context.h"
#include "host/http/http_request.h"
#include "host/http/http_response.h"

namespace brindle {

// The "update" object of the status: version, state, progress while downloading, the error, and
// the offered version with its notes.
void WriteUpdateStatusJson(JsonRef object, const UpdateStatus& update);
// `status` receives the HostStatus object's members, in their documented order.
void BuildHostStatusJson(const HostApiContext& context, bool direct, JsonRef status, const HttpRequest& request);
void HandleStatusGet(const HostApiContext& context, bool direct, HttpRequest& request, HttpResponse& response);
void HandleDeviceGet(const HostApiContext& context, bool direct, HttpRequest& request, HttpResponse& response);

}  // namespace brindle
