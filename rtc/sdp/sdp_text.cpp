/*
 * Compares, copies, scans and formats text within explicit bounds, keeping no state between calls.
 * NextSdpToken and NextSdpNumber advance the caller's cursor only on success, so after a failure
 * the same text can be read another way. NextSdpNumber is built from NextSdpToken and
 * ParseDecimalField, and the remaining copy and number helpers likewise rest on one counted
 * routine each.
 */
#include "rtc/sdp/sdp_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Folds ASCII letters only, so the result does not depend on the C locale and other bytes pass
// unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t TrimmedLength(const char* text, std::size_t length) {
  while (length > 0 && IsTrailingSpace(text[length - 1])) --length;
  return length;
}

}  // namespace

bool EqualsIgnoreCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  // True only if both texts ended together; "nack" against "nack pli" compares the terminator with
  // a space and fails.
  return *a == *b;
}

// An empty prefix matches any text that is not null.
bool HasPrefixIgnoreCase(const char* text, const char* prefix) {
  if (text == nullptr || prefix == nullptr) return false;
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text == '\0' || LowerAscii(*text) != LowerAscii(*prefix)) return false;
  }
  return true;
}

bool HasPrefix(const char* line, const char* literal) {
  if (line == nullptr || literal == nullptr) return false;
  return std::strncmp(line, literal, std::strlen(literal)) == 0;
}

void CopyBounded(char* out, std::size_t capacity, const char* text) {
  // A null text counts as length 0, which makes `out` an empty string.
  CopyBoundedCount(out, capacity, text, text == nullptr ? 0 : std::strlen(text));
}

void CopyBoundedCount(char* out, std::size_t capacity, const char* text, std::size_t length) {
  if (out == nullptr || capacity == 0) return;
  std::size_t n = 0;
  if (text != nullptr) {
    // The length is tested before the byte is read, since a counted text may lack a terminator.
    // With capacity 4, "abcdef" becomes "abc".
    while (n < length && n + 1 < capacity && text[n] != '\0') {
      out[n] = text[n];
      ++n;
    }
  }
  out[n] = '\0';
}

void CopyBounded31(char (&out)[32], const char* text) { CopyBounded(out, sizeof(out), text); }

// A result of 0 can mean a real zero or a refused field; callers that must tell them apart need
// ParseDecimalField.
int ParseSmallNumber(const char* text, std::size_t length) {
  std::uint32_t value = 0;
  if (!ParseDecimalField(text, length, &value) || value >= 256) return 0;
  return static_cast<int>(value);
}

// Writes *value only on success. Leading blanks and signs are refused, as only trailing space is
// trimmed.
bool ParseDecimalField(const char* text, std::size_t length, std::uint32_t* value) {
  if (text == nullptr || value == nullptr) return false;
  length = TrimmedLength(text, length);
  if (length == 0) return false;
  std::uint64_t result = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Pinning at 2^32 keeps the next step near 10 * 2^32, far below the 64-bit limit, however many
    // digits follow.
    if (result > UINT32_MAX) result = UINT32_MAX + 1ull;  // Saturate, keep scanning for non-digits.
  }
  *value = result > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(result);
  return true;
}

bool NextSdpToken(const char** cursor, char* out, std::size_t capacity) {
  if (cursor == nullptr || *cursor == nullptr || out == nullptr || capacity == 0) return false;
  const char* p = *cursor;
  while (IsBlank(*p)) ++p;
  const char* start = p;
  while (*p != '\0' && !IsBlank(*p)) ++p;
  const std::size_t length = static_cast<std::size_t>(p - start);
  // A token of exactly `capacity` characters is refused too, because the terminator needs a byte.
  if (length == 0 || length >= capacity) return false;
  std::memcpy(out, start, length);
  out[length] = '\0';
  *cursor = p;
  return true;
}

bool NextSdpNumber(const char** cursor, std::uint32_t* value) {
  // Holds 23 characters; a longer run of digits fails instead of saturating.
  char token[24];
  // Works on a copy of the cursor, so a token that is not a number stays unread for the caller.
  const char* p = cursor == nullptr ? nullptr : *cursor;
  if (!NextSdpToken(&p, token, sizeof(token))) return false;
  if (!ParseDecimalField(token, std::strlen(token), value)) return false;
  *cursor = p;
  return true;
}

// The result points into the caller's text and is not terminated, so it must be used with *length.
// From " apt=96 ; x" the first call gives "apt=96" with length 6.
bool NextFmtpParameter(const char** cursor, const char** parameter, std::size_t* length) {
  const char* p = *cursor;
  while (true) {
    while (IsBlank(*p) || *p == ';') ++p;
    if (*p == '\0') {
      *cursor = p;
      return false;
    }
    const char* start = p;
    while (*p != '\0' && *p != ';') ++p;
    std::size_t n = static_cast<std::size_t>(p - start);
    while (n > 0 && IsBlank(start[n - 1])) --n;
    if (n == 0) continue;
    *cursor = p;
    *parameter = start;
    *length = n;
    return true;
  }
}

int AppendFormat(char* buffer, std::size_t capacity, std::size_t* offset, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = AppendFormatV(buffer, capacity, offset, format, args);
  va_end(args);
  return result;
}

// *offset excludes the terminator, so the next append overwrites it and the pieces join into one
// string. On failure *offset is unchanged.
int AppendFormatV(char* buffer, std::size_t capacity, std::size_t* offset, const char* format, va_list args) {
  if (buffer == nullptr || offset == nullptr || format == nullptr || *offset >= capacity) return -1;
  const int written = std::vsnprintf(buffer + *offset, capacity - *offset, format, args);
  // vsnprintf returns the length it wanted to write. With 4 bytes left, a 4-character text returns
  // 4 and is refused because its terminator did not fit.
  if (written < 0 || static_cast<std::size_t>(written) >= capacity - *offset) return -1;
  *offset += static_cast<std::size_t>(written);
  return 0;
}

void LowerCaseInPlace(char* text) {
  for (; text != nullptr && *text != '\0'; ++text) *text = LowerAscii(*text);
}

void UpperCaseInPlace(char* text) {
  for (; text != nullptr && *text != '\0'; ++text) *text = UpperAscii(*text);
}

