#include "host/http/http_request.h"

#include "host/http/http_text.h"

namespace brindle {
namespace {

// Stored names are lowercase already, so only the asked name's case is ignored; the gates ask
// for several headers on every request, and a lowered copy of each name would cost an allocation.
const std::pair<std::string, std::string>* FindHeader(const HttpRequest& request, std::string_view name) {
  for (const auto& header : request.headers) {
    if (EqualsIgnoringAsciiCase(header.first, name)) return &header;
  }
  return nullptr;
}

const std::pair<std::string, std::string>* FindQuery(const HttpRequest& request, std::string_view name) {
  for (const auto& pair : request.query) {
    if (pair.first == name) return &pair;
  }
  return nullptr;
}

}  // namespace

std::string GetRequestHeader(const HttpRequest& request, std::string_view name) {
  const auto* header = FindHeader(request, name);
  return header != nullptr ? header->second : std::string();
}

bool HasRequestHeader(const HttpRequest& request, std::string_view name) { return FindHeader(request, name) != nullptr; }

std::string GetQueryParam(const HttpRequest& request, std::string_view name) {
  const auto* pair = FindQuery(request, name);
  return pair != nullptr ? pair->second : std::string();
}

bool HasQueryParam(const HttpRequest& request, std::string_view name) { return FindQuery(request, name) != nullptr; }

}  // namespace brindle
