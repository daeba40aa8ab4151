// Brindle.exe (or a copy of it) started as a process of its own by a test.
#pragma once

#include <filesystem>
#include <string>

#include "platform/windows.h"

namespace brindle::test {

// Starts the program with the tail after its quoted path; the process handle, or null with a
// test failure recorded. The caller closes the handle.
HANDLE StartProgram(const std::u16string& tail, const std::filesystem::path& program = {});
// Waits up to `limitMs` for the process to end: its exit code, or STILL_ACTIVE.
DWORD ExitCodeWithin(HANDLE process, DWORD limitMs);

}  // namespace brindle::test
