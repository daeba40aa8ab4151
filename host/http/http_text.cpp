/*
 * Checks and converts raw HTTP bytes with fixed ASCII rules, independent of the locale. The
 * parsing functions build their result in a local variable and store it only at success, so a
 * failed call leaves the caller's output untouched.
 */
#include "host/http/http_text.h"

#include <array>

namespace brindle {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes an unsigned char so that bytes from 0x80 up don't turn negative and count as below 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Every header name of every request is checked byte by byte: one table look-up per byte.
constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (const char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

}  // namespace

bool IsTokenChar(char c) { return kTokenChars[static_cast<unsigned char>(c)]; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

std::string_view TrimOptionalWhitespace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // Blank text has no first character to keep; the result is otherwise a view into the caller's
  // text.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool ParseWholeNumber(std::string_view text, int base, std::uint64_t* value) {
  if (text.empty()) return false;
  std::uint64_t result = 0;
  for (char c : text) {
    const int digit = HexValue(c);
    // HexValue knows digits up to 15, so this is what refuses "a" in base 10.
    if (digit < 0 || digit >= base) return false;
    // Tests before multiplying, as the product could wrap. In base 10, after 1844674407370955161 a
    // digit 5 still fits (the 64-bit maximum), a 6 fails.
    if (result > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) return false;
    result = result * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  *value = result;
  return true;
}

bool PercentDecode(std::string_view text, bool plusIsSpace, std::string* decoded) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A missing digit counts as invalid, so "%4" at the end fails without reading past it.
      const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      result.push_back(' ');
      continue;
    }
    // Runs on the decoded byte, so "%00" fails like a raw zero; "%2B" stays a plus sign even with
    // plusIsSpace.
    if (IsControl(static_cast<unsigned char>(c))) return false;
    result.push_back(c);
  }
  *decoded = std::move(result);
  return true;
}

}  // namespace brindle
