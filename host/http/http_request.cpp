#include "host/http/http_request.h"

#include "foundation/text.h"

namespace brindle {
namespace {

const std::pair<std::string, std::string>* FindHeader(const HttpRequest& request, std::string_view name) {
  const std::string lowered = ToLowerAscii(std::string(name));
  for (const auto& header : request.headers) {
    if (header.first == lowered) return &header;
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
