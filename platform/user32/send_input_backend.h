// Between SendInput's Windows side and its XTest back end.
#pragma once

#include <string>

namespace brindle::platform {

// A pointer move by (dx, dy) pixels on one X display; false when the display cannot be reached.
bool InjectRelativeMotion(const std::string& display, int dx, int dy);

}  // namespace brindle::platform
