// The application icon as a 180 x 180 PNG, rendered from the program's own icon resource.
#pragma once

#include <string>

namespace brindle {

inline constexpr unsigned short kAppIconGroupId = 101;

// The 256 px image of icon group 101, scaled to 180 x 180; empty on any failure.
std::string RenderAppIconPng();
// Rendered once and kept; an empty result is rendered again on the next call.
std::string AppIconPng();

}  // namespace brindle
