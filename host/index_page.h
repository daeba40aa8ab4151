// The web client's start page, with the host status placed inside it so the first paint needs
// no round trip; and the application icon.
#pragma once

#include <string>
#include <string_view>

#include "host/host_api_context.h"
#include "host/http/http_request.h"
#include "host/http/http_response.h"

namespace brindle {

// The whole file when it holds 1 to 524,288 bytes; empty on any failure or short read.
std::string ReadSmallFile(const std::u16string& path);
// JSON that stays valid and cannot end the script element it is placed in.
std::string EscapeJsonForScript(std::string_view json);
void ServeIndexPage(const HostApiContext& context, bool direct, HttpRequest& request, HttpResponse& response);
// GET "/icon-180.png": the web client's touch icon, cached by the browser for a day.
void HandleIconGet(const HostApiContext& context, HttpRequest& request, HttpResponse& response);

}  // namespace brindle
