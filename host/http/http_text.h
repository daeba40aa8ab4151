// Small byte-level text rules of HTTP/1.1 (RFC 9110 section 5.6).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindle {

// RFC 9110 section 5.6.2: tchar.
bool IsTokenChar(char c);
bool IsToken(std::string_view text);
// Equal once ASCII letters are lowercased (header names), without a lowered copy.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
// Spaces and horizontal tabs trimmed at both ends (RFC 9110 section 5.6.3: OWS).
std::string_view TrimOptionalWhitespace(std::string_view text);
// The whole text must be an unsigned number in base 10 or 16, without sign, spaces or prefix,
// that fits in 64 bits.
bool ParseWholeNumber(std::string_view text, int base, std::uint64_t* value);
// "%" must be followed by two hexadecimal digits; with plusIsSpace a "+" becomes a space; a
// resulting byte below 0x20 or equal to 0x7F fails (the space from "+" is allowed).
bool PercentDecode(std::string_view text, bool plusIsSpace, std::string* decoded);

}  // namespace brindle
