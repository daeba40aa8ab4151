// The image of a process (winbase.h): QueryFullProcessImageNameW.
#pragma once

#include "platform/base/win_types.h"

// Only dwFlags 0 (the Win32 path form, "Z:\usr\bin\..."); PROCESS_NAME_NATIVE is not offered.
// The handle needs PROCESS_QUERY_LIMITED_INFORMATION or PROCESS_QUERY_INFORMATION
// (ERROR_ACCESS_DENIED). *lpdwSize is the buffer's size in characters on entry and the path's
// length without its terminator on success; a short buffer fails with ERROR_INSUFFICIENT_BUFFER.
// A process that has ended: ERROR_GEN_FAILURE.
BOOL QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName, PDWORD lpdwSize);
