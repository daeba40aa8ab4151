// The process's standard handles (processenv.h): GetStdHandle.
//
// Each is a file handle over the Linux descriptor 0, 1 or 2 of the process (a duplicate, so that
// closing the handle leaves the C runtime's streams alone). Passed in STARTUPINFOW with
// STARTF_USESTDHANDLES and inherited, a child receives the same terminal, pipe or file.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

// The same handle on every call; null when the process has no such standard handle (the
// descriptor is closed); INVALID_HANDLE_VALUE with ERROR_INVALID_HANDLE for any other number.
HANDLE GetStdHandle(DWORD nStdHandle);
