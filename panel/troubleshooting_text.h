// Texts the user hands to a person or an AI assistant when something goes wrong: the help page
// written for assistants, and the passcode taken out of any link in such a text.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

// The product web site's help page for AI assistants.
inline constexpr char TroubleshootingHelpUrl[] = "https://www.brindle.invalid/SKILL.md";

// The text with the value of every "token=" (any letter case, at the start or after a non-word
// character) replaced by "<redacted>" up to the next delimiter (TAB, LF, CR, blank, '"', '&',
// '\'', ')', ',', ';', '`' or ']'), which stays. Wide for the panel, UTF-8 for the command line.
std::u16string RedactTokens(std::u16string_view text);
std::string RedactTokens(std::string_view text);

}  // namespace brindle
