/*
 * Decides whether a request path fits a route's pattern by comparing the text around the
 * placeholder and checking what lies between.
 */
#include "host/http/http_route.h"

namespace brindle {

bool MatchRoutePattern(std::string_view pattern, std::string_view path, std::string* pathParam) {
  const std::size_t open = pattern.find('{');
  if (open == std::string_view::npos) return pattern == path;
  const std::size_t close = pattern.find('}', open);
  if (close == std::string_view::npos) return false;
  const std::string_view prefix = pattern.substr(0, open);
  const std::string_view placeholder = pattern.substr(open, close - open + 1);
  const std::string_view suffix = pattern.substr(close + 1);
  // For "/a/{session}/log" and "/a/1f-2/log", 11 exceeds 3 + 4 and the middle is "1f-2". Passing
  // this also keeps the subtractions below from wrapping.
  if (path.size() <= prefix.size() + suffix.size()) return false;  // the middle must be non-empty
  if (path.substr(0, prefix.size()) != prefix || path.substr(path.size() - suffix.size()) != suffix) return false;
  const std::string_view middle = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  if (middle.find('/') != std::string_view::npos) return false;
  if (placeholder == "{session}" && middle.find_first_not_of("0123456789abcdefABCDEF-") != std::string_view::npos) {
    return false;
  }
  // Written only on a full match, so failed candidates leave it alone.
  if (pathParam != nullptr) *pathParam = middle;
  return true;
}

}  // namespace brindle
