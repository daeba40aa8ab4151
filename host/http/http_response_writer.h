// Writing a reply on a connection, and closing it gracefully.
#pragma once

#include "host/http/http_connection.h"
#include "host/http/http_response.h"

namespace brindle {

// Adds the fixed headers (Cache-Control "no-store" unless set, "nosniff", "DENY",
// Content-Length, and "Connection: close" when closing), sends the head and, unless headOnly,
// the body or the content provider's pieces. False when a send fails, the provider fails, or the
// provider's bytes do not match the announced length.
bool WriteHttpResponse(HttpConnection& connection, HttpResponse& response, bool headOnly, bool close);

// Sends FIN, then drops what the peer still sends for a short while, so that our last reply is
// not destroyed by a reset when unread request bytes arrive (RFC 9112 section 9.6).
void LingeringClose(HttpConnection& connection);

}  // namespace brindle
