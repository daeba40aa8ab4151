// The request head parser (RFC 9112 sections 2 to 6, with this server's stricter rules).
#pragma once

#include "host/http/http_connection.h"
#include "host/http/http_request.h"

namespace brindle {

// Reads one request head into `request`: 200 when it is sound, 400 or 431 for a reply that
// refuses it, 0 when no reply is to be sent (peer gone, idle time-out, head deadline, read error).
int ParseHttpRequest(HttpConnection& connection, HttpRequest& request);

// The "connection" header lists "close" (RFC 9110 section 7.6.1).
bool HasConnectionClose(const HttpRequest& request);
// A header line (name ":" value) parsed by the head's rules; false when it is malformed.
bool ParseHeaderLine(std::string_view line, std::string* name, std::string* value);

}  // namespace brindle
