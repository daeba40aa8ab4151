/*
 * Copies the text in one pass between single quotes, writing each quote character twice, so it's
 * becomes 'it''s'.
 */
#include "setup/install/powershell_literal.h"

namespace brindle {

namespace {
bool IsPowerShellSingleQuote(char16_t c) { return c == u'\'' || (c >= 0x2018 && c <= 0x201B); }
}  // namespace

std::u16string QuotePowerShellLiteral(std::u16string_view text) {
  std::u16string quoted = u"'";
  for (char16_t c : text) {
    quoted.push_back(c);
    if (IsPowerShellSingleQuote(c)) quoted.push_back(c);
  }
  quoted.push_back(u'\'');
  return quoted;
}

}  // namespace brindle
