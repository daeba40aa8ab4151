// Process environment (processenv.h): GetCommandLineW, GetEnvironmentVariableW,
// SetEnvironmentVariableW.
#pragma once

#include "platform/base/win_types.h"

// The process's command line; the pointer stays valid for the life of the process.
LPWSTR GetCommandLineW();
// Returns the length without the terminator; when nSize is too small, the size needed with the
// terminator; 0 with ERROR_ENVVAR_NOT_FOUND when the variable is not set.
DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
