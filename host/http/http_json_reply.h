// The JSON replies every route and gate uses. They replace the body and keep the headers already
// set (a handler may add "Set-Cookie" or "Cache-Control" before or after). Request bodies are read
// with ParseJsonString (foundation/json_parser.h).
#pragma once

#include <string_view>

#include "foundation/json_value.h"
#include "host/http/http_response.h"

namespace brindle {

// The compact form of the value ("{}" for an empty value) as "application/json".
void SendJson(HttpResponse& response, JsonRef value, int status);
// {"error": message}.
void SendJsonError(HttpResponse& response, std::string_view message, int status);
// Status 200 with "{}".
void SendEmptyJson(HttpResponse& response);

}  // namespace brindle
