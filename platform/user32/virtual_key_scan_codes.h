// The set-1 scan code of a virtual key that SendInput takes without one (winuser_virtual_keys.h).
#pragma once

#include <cstdint>
#include <optional>

namespace brindle::platform {

std::optional<std::uint8_t> ScanCodeForVirtualKey(std::uint16_t virtualKey);

}  // namespace brindle::platform
