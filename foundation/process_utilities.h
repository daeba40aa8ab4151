// The process's token and starting a helper process to wait for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindle {

// The process token says it is elevated; false when the token cannot be read.
bool IsProcessElevated();
// The process token's user as SID text ("S-1-5-18"); empty when the token cannot be read.
std::u16string ProcessUserSidText();
// Enables one privilege ("SeRestorePrivilege"...) in the process token; failures are ignored.
void EnablePrivilege(std::u16string_view name);
// Starts `executable` (empty: the program the command line names first) without a window, with
// no inherited handles, and waits up to `timeoutMs`. True when it started and ended in time.
// `exitCode` receives its exit code (259, STILL_ACTIVE, when it is still running: a timed-out
// process is left running); it is not written when the process could not start.
bool RunProcessAndWait(std::u16string_view executable, std::u16string_view commandLine, std::uint32_t timeoutMs,
                       std::uint32_t* exitCode = nullptr);

}  // namespace brindle
