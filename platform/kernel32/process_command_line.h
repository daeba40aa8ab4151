// The process's one Windows command-line string (internal to the platform layer).
// A process started by our CreateProcessW receives the exact string its parent passed; one
// started from a Linux shell gets it rebuilt from argv by the standard quoting rules.
#pragma once

#include <string>

namespace brindle::platform {

// Called once by the start-up code before wWinMain; later calls are ignored. With argc 0 the
// arguments are read from /proc/self/cmdline.
void InitProcessCommandLine(int argc, char** argv);
// The whole command line of this process.
const std::u16string& ProcessCommandLine();
// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
std::u16string QuoteCommandLineArgument(const std::u16string& argument);
// The text after the program name, as the C runtime hands it to wWinMain.
std::u16string CommandLineTail(const std::u16string& commandLine);
// Name of the environment variable that carries the exact string to a child process.
inline constexpr const char* kCommandLineVariable = "BRINDLE_WIN_COMMAND_LINE";

}  // namespace brindle::platform
