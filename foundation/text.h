// Text helpers shared by every mode. Text inside the program is UTF-8 in std::string; Windows
// calls and paths take UTF-16 std::u16string, converted through the code-page functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindle {

// Invalid UTF-8 becomes U+FFFD (one per maximal subpart); empty gives empty.
std::u16string Utf8ToWide(std::string_view utf8);
// A lone surrogate becomes U+FFFD (EF BF BD); empty gives empty.
std::string WideToUtf8(std::u16string_view wide);

// Replaces every occurrence from left to right; the search resumes after each inserted
// replacement, so a replacement holding the pattern is not replaced again. An empty pattern
// leaves the text as it is.
std::u16string ReplaceAll(std::u16string text, std::u16string_view pattern, std::u16string_view replacement);
// Only A to Z change, whatever the process locale.
std::string ToLowerAscii(std::string text);
// Strips space, tab, CR and LF at both ends (not form feed or vertical tab).
std::string TrimWhitespace(std::string_view text);
// Index of the last character that is none of space, tab, CR, LF; npos when there is none.
std::size_t FindLastNonWhitespace(std::string_view text);
// Bytes as lower-case hexadecimal, two digits each (tokens, digests).
std::string LowerHex(const unsigned char* bytes, std::size_t count);

}  // namespace brindle
