// Dotted IPv4 text as the host's own address rules read it.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace brindle {

// Four decimal octets 0 to 255 separated by dots, with nothing before or after.
std::optional<std::array<int, 4>> ParseIpv4Octets(std::string_view text);

}  // namespace brindle
