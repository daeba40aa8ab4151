// Handles (handleapi.h): CloseHandle, SetHandleInformation.
#pragma once

#include "platform/base/win_types.h"

// FALSE with ERROR_INVALID_HANDLE for a handle that is not open (closed twice, never opened).
BOOL CloseHandle(HANDLE hObject);

constexpr DWORD HANDLE_FLAG_INHERIT = 0x00000001;
constexpr DWORD HANDLE_FLAG_PROTECT_FROM_CLOSE = 0x00000002;

// Accepted for any open handle. A child receives handles only as its standard handles (see
// CreateProcessW), so the inherit flag changes nothing else; protection from close is not
// provided (ERROR_INVALID_PARAMETER when asked for).
BOOL SetHandleInformation(HANDLE hObject, DWORD dwMask, DWORD dwFlags);
