// The setup switches of the command line and the quoting of the arguments setup passes on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setup/setup_options.h"

namespace brindle {

// Reads the arguments (index 0, the program, is skipped) into `options`. Names compare exactly,
// except the silent switches, which ignore case; a switch whose value is missing is ignored.
void ReadSetupSwitches(const std::vector<std::u16string>& arguments, SetupOptions& options);

// The argument in double quotes, so that CommandLineToArgvW gives it back unchanged: backslashes
// before a quote or the end are doubled, a quote gets a backslash.
std::u16string QuoteCommandLineArg(std::u16string_view argument);

}  // namespace brindle
