// brindle.com, the console program beside Brindle.exe: typed in a terminal, it runs Brindle.exe
// with the rest of its own command line, lends it the terminal's standard handles, waits, and
// returns its exit code; without arguments it starts Brindle.exe detached and returns at once.
// It prints nothing; every failure is exit code 1. It calls only the kernel's process functions.
#pragma once

#include <cstddef>

#include "platform/base/win_types.h"

// The process entry point; ends the process.
[[noreturn]] void LauncherMain();

namespace brindle {

// Room of the launch command: CreateProcessW takes at most 32,767 units.
inline constexpr std::size_t kLaunchCommandCapacity = 32768;
inline constexpr std::size_t kLaunchCommandMaxLength = kLaunchCommandCapacity - 1;
inline constexpr DWORD kModulePathCapacity = 260;  // MAX_PATH.

// The rest of a command line after the program's name and the blanks and tabs that follow it.
// A quoted name runs to the next double quotation mark (there is no escape), else the name
// runs to the first blank or tab.
const WCHAR* SkipProgramName(const WCHAR* commandLine);

// Appends to the launch command, which stays NUL-terminated. False, with as much copied as fits,
// when the text does not fit whole: a cut command would start something the user did not type.
bool AppendToLaunchCommand(const WCHAR* text);
// The launch command so far.
const WCHAR* LaunchCommand();
std::size_t LaunchCommandLength();
// Empties the launch command (tests build several).
void ClearLaunchCommand();

}  // namespace brindle
