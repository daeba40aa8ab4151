// What every command shares: its error line, the usage text, option numbers and URL lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/json_value.h"

namespace brindle {

// "Error: <message>" on standard error; returns the exit code 1.
int PrintCliError(const std::string& message);
void PrintUsage();
// The whole text as a decimal number; nothing may be left over.
std::optional<int> ParseIntOption(const std::string& text);
// The number after the first exact occurrence of `flag`; none when absent, last, or not a number.
std::optional<int> OptionIntValue(const std::vector<std::string>& args, const std::string& flag);
// Each string element as "  - <url>"; other kinds are skipped.
void PrintUrlList(JsonRef urls);

}  // namespace brindle
