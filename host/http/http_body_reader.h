// Request bodies: a fixed length or the chunked coding (RFC 9112 sections 6 and 7.1).
#pragma once

#include <cstdint>

#include "host/http/http_connection.h"
#include "host/http/http_request.h"
#include "host/http/http_response.h"

namespace brindle {

// Exactly `length` bytes to the sink, in pieces as they arrive.
bool ReadFixedBody(HttpConnection& connection, std::uint64_t length, const HttpBodySink& sink);
// Chunks to the sink up to the last chunk and the trailer section (discarded).
bool ReadChunkedBody(HttpConnection& connection, const HttpBodySink& sink);

// The body of one request, read at most once: later calls return the first call's result.
class HttpRequestBody {
 public:
  HttpRequestBody(HttpConnection& connection, const HttpRequest& request)
      : connection_(connection), request_(request) {}
  // ReadRequestBodyOnce: sends "100 Continue" first when the request carried an Expect.
  bool Read(const HttpBodySink& sink);
  bool attempted() const { return attempted_; }
  bool succeeded() const { return succeeded_; }

 private:
  HttpConnection& connection_;
  const HttpRequest& request_;
  bool attempted_ = false;
  bool succeeded_ = false;
};

// A sink that appends to request.body.
HttpBodySink AppendToRequestBody(HttpRequest& request);

}  // namespace brindle
