// Text handed to PowerShell inside a command.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

// The text as a single-quoted PowerShell literal. PowerShell ends such a literal at any of five
// quote characters (U+0027 and the typographic U+2018 to U+201B), so each of them is doubled:
// a folder named "O’Brien" stays one literal.
std::u16string QuotePowerShellLiteral(std::u16string_view text);

}  // namespace brindle
