// The routes both servers carry, registered once per server with its direct flag.
#pragma once

#include "host/host_api_context.h"
#include "host/http/http_server.h"

namespace brindle {

void RegisterHostRoutes(HttpServer& server, const HostApiContext& context, bool direct);

}  // namespace brindle
