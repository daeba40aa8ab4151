#include "rtc/ip_literal.h"

#include <cstring>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Dotted quad of exactly four decimal parts 0..255 without leading zeros (RFC 3986 section 3.2.2).
bool ParseDottedQuad(const char* text, std::size_t length) {
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    const std::size_t start = i;
    int value = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    ++parts;
    if (parts < 4) {
      if (i >= length || text[i] != '.') return false;
      ++i;
    }
  }
  return i == length;
}

}  // namespace

bool IsIpv4Literal(const char* text) {
  return text != nullptr && ParseDottedQuad(text, std::strlen(text));
}

// RFC 4291 section 2.2: eight groups of up to four hex digits, one "::" for a run of zero
// groups, and optionally a dotted quad in place of the last two groups.
bool IsIpv6Literal(const char* text) {
  if (text == nullptr) return false;
  const std::size_t length = std::strlen(text);
  if (length < 2 || length > 45) return false;
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (text[0] == ':') {
    if (text[1] != ':') return false;
    compressed = true;
    i = 2;
    if (i == length) return true;
  }
  while (i < length) {
    const std::size_t start = i;
    while (i < length && HexDigit(text[i]) >= 0 && i - start < 5) ++i;
    if (i < length && text[i] == '.') {
      // Embedded IPv4 takes the last two groups.
      if (!ParseDottedQuad(text + start, length - start)) return false;
      groups += 2;
      i = length;
      break;
    }
    const std::size_t digits = i - start;
    if (digits == 0 || digits > 4) return false;
    ++groups;
    if (i == length) break;
    if (text[i] != ':') return false;
    ++i;
    if (i < length && text[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == length) break;
    } else if (i == length) {
      return false;  // A single trailing colon.
    }
  }
  return compressed ? groups < 8 : groups == 8;
}

