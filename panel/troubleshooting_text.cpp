/*
 * Copies a text while replacing the value of each "token=" key, with one template serving both
 * wide and UTF-8 text. The scan goes forward once and looks back a single character to see whether
 * a key may start.
 */
#include "panel/troubleshooting_text.h"

namespace brindle {
namespace {

// Only ASCII counts, so a key directly after an accented letter is still found, in either
// encoding.
template <typename Char>
bool IsWordCharacter(Char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

template <typename Char>
bool IsTokenDelimiter(Char c) {
  switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '"': case '&': case '\'': case ')': case ',': case ';': case '`':
    case ']':
      return true;
    default:
      return false;
  }
}

template <typename Char>
bool StartsWithTokenKey(std::basic_string_view<Char> text, std::size_t at) {
  constexpr std::string_view kKey = "token=";
  // `at` must not exceed the length, or the unsigned subtraction would wrap.
  if (text.size() - at < kKey.size()) return false;
  for (std::size_t i = 0; i < kKey.size(); ++i) {
    Char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<Char>(c - 'A' + 'a');
    if (c != static_cast<Char>(kKey[i])) return false;
  }
  return true;
}

template <typename Char>
std::basic_string<Char> Redact(std::basic_string_view<Char> text) {
  constexpr std::string_view kRedacted = "token=<redacted>";
  std::basic_string<Char> out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // Leaves "mytoken=abc" alone, because the key there continues a word.
    const bool boundary = at == 0 || !IsWordCharacter(text[at - 1]);
    if (boundary && StartsWithTokenKey(text, at)) {
      out.append(kRedacted.begin(), kRedacted.end());
      // Stops on the delimiter, which the next round copies: "?Token=x1&b=2" becomes
      // "?token=<redacted>&b=2", with the key in lower case.
      at += 6;  // "token="
      while (at < text.size() && !IsTokenDelimiter(text[at])) ++at;
      continue;
    }
    out += text[at++];
  }
  return out;
}

}  // namespace

std::u16string RedactTokens(std::u16string_view text) { return Redact(text); }
std::string RedactTokens(std::string_view text) { return Redact(text); }

}  // namespace brindle
