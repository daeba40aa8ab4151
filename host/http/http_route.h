// Routes of the HTTP server: a method, a path pattern and the handler that answers it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/http/http_request.h"
#include "host/http/http_response.h"

namespace brindle {

// Reads the request body once into the sink; later calls return the first call's result.
using HttpBodyReader = std::function<bool(const HttpBodySink& sink)>;
using HttpHandler = std::function<void(HttpRequest& request, HttpResponse& response)>;
using HttpStreamHandler =
    std::function<void(HttpRequest& request, HttpResponse& response, const HttpBodyReader& readBody)>;
// Runs before routing; false means it has written the reply and no route runs.
using HttpPreRouteHook = std::function<bool(HttpRequest& request, HttpResponse& response)>;

struct HttpRoute {
  std::string method;   // "GET", "POST" or "DELETE"
  std::string pattern;  // a literal path, or one with a single "{name}" segment
  HttpHandler handler;
  HttpStreamHandler streamHandler;  // set only for streamed uploads
};

// A pattern without "{" matches only the equal path. Otherwise the pattern is prefix, "{name}",
// suffix: the middle must be non-empty and hold no "/", and for "{session}" only hexadecimal
// digits and "-"; the middle goes to pathParam.
bool MatchRoutePattern(std::string_view pattern, std::string_view path, std::string* pathParam);

}  // namespace brindle
