#include "foundation/text.h"

#include <climits>

#include "platform/windows.h"

namespace brindle {
namespace {

bool IsTrimmedWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::u16string Utf8ToWide(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf8.size());
  int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), needed);
  wide.resize(needed > 0 ? static_cast<std::size_t>(needed) : 0);
  return wide;
}

std::string WideToUtf8(std::u16string_view wide) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int size = static_cast<int>(wide.size());
  int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), needed, nullptr, nullptr);
  utf8.resize(needed > 0 ? static_cast<std::size_t>(needed) : 0);
  return utf8;
}

std::u16string ReplaceAll(std::u16string text, std::u16string_view pattern, std::u16string_view replacement) {
  if (pattern.empty()) return text;
  for (std::size_t at = text.find(pattern); at != std::u16string::npos; at = text.find(pattern, at)) {
    text.replace(at, pattern.size(), replacement);
    at += replacement.size();
  }
  return text;
}

std::string ToLowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::size_t FindLastNonWhitespace(std::string_view text) {
  for (std::size_t i = text.size(); i > 0; --i) {
    if (!IsTrimmedWhitespace(text[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

std::string TrimWhitespace(std::string_view text) {
  const std::size_t last = FindLastNonWhitespace(text);
  if (last == std::string_view::npos) return {};
  std::size_t first = 0;
  while (IsTrimmedWhitespace(text[first])) ++first;
  return std::string(text.substr(first, last + 1 - first));
}

std::string LowerHex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    hex.push_back(kHex[bytes[i] >> 4]);
    hex.push_back(kHex[bytes[i] & 0x0F]);
  }
  return hex;
}

}  // namespace brindle
