/*
 * Edits a reply in place; a new body also replaces the old Content-Type.
 */
#include "host/http/http_response.h"

namespace brindle {

void SetResponseHeader(HttpResponse& response, std::string_view name, std::string_view value) {
  for (auto& header : response.headers) {
    if (header.first == name) {
      header.second = value;
      return;
    }
  }
  response.headers.emplace_back(std::string(name), std::string(value));
}

void SetResponseBody(HttpResponse& response, std::string body, std::string_view contentType) {
  response.body = std::move(body);
  // The writer prefers a provider to the body, so one left set would send the old content.
  response.contentProvider = nullptr;
  response.bodyFile = nullptr;
  response.contentLength = 0;
  SetResponseHeader(response, "Content-Type", contentType);
}

}  // namespace brindle
