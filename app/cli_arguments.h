// The command line as the command-line interface reads it.
#pragma once

#include <string>
#include <vector>

namespace brindle {

// CommandLineToArgvW(GetCommandLineW()), every argument in UTF-8, argv[0] included; empty when
// the split fails.
std::vector<std::string> GetCommandLineUtf8();
// The same split of any command line.
std::vector<std::string> SplitCommandLineUtf8(const std::u16string& commandLine);
// At least two arguments and argv[1] exactly (with case) one of the command words.
bool IsCliCommand(const std::vector<std::string>& args);

}  // namespace brindle
