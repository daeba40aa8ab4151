// The small text readers of SDP fmtp parameters ("level-id=153;max-recv-level-id=156").
#pragma once

#include <cstdint>
#include <string_view>

namespace brindle {

// Without leading and trailing space, tab, line feed, vertical tab, form feed and carriage return.
std::string_view TrimSpaces(std::string_view text);
// Equal length and equal under ASCII tolower, byte by byte.
bool FmtpKeyEquals(std::string_view key, std::string_view expected);
// Digits only; 0 for an empty text, any other character, or a value past 100,000 before the
// next digit (the levels and ids read here are far below that).
std::int64_t ParseSmallDecimal(std::string_view text);
// 0-9, a-f, A-F; -1 otherwise.
int HexDigitValue(char c);

}  // namespace brindle
