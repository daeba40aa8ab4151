/*
 * Allocation-free helpers that read text byte by byte; the number readers report bad input through
 * their return value, 0 or -1, instead of an error.
 */
#include "capture/encode_limits/fmtp_text.h"

namespace brindle {
namespace {

constexpr std::int64_t kSmallDecimalLimit = 100000;

bool IsFmtpSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

// The result is a view into the caller's text and lives only as long as that does.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && IsFmtpSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsFmtpSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool FmtpKeyEquals(std::string_view key, std::string_view expected) {
  if (key.size() != expected.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (LowerAscii(key[i]) != LowerAscii(expected[i])) return false;
  }
  return true;
}

std::int64_t ParseSmallDecimal(std::string_view text) {
  if (text.empty()) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    // The limit is tested before the next digit is added, so 100000 may still grow to 1000009, and
    // a longer number returns 0 well before the value could overflow.
    if (c < '0' || c > '9' || value > kSmallDecimalLimit) return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace brindle
