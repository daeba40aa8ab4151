// KeyboardEvent.code names to Set-1 scan codes, the key identity the browser and Windows share
// regardless of the keyboard layout.
#pragma once

#include <cstdint>
#include <string_view>

namespace brindle {

// Bit 7 of a scan-code byte: the key is sent with the E0 prefix (extended).
inline constexpr std::uint8_t kExtendedScanBit = 0x80;

// The scan-code byte of a key name (bits 0-6 the Set-1 code, bit 7 extended), or 0 when no key
// has the name. Names compare exactly (case-sensitive).
std::uint8_t ScanCodeForCode(std::string_view name);

}  // namespace brindle
