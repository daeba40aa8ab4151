#include "network/ipv4_text.h"

namespace brindle {

std::optional<std::array<int, 4>> ParseIpv4Octets(std::string_view text) {
  std::array<int, 4> octets{};
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    int value = 0;
    // Three digits at most, so that "0000001" is not an octet.
    while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
    if (at == start || value > 255) return std::nullopt;
    octets[i] = value;
  }
  if (at != text.size()) return std::nullopt;
  return octets;
}

}  // namespace brindle
