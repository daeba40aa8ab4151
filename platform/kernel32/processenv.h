// Process environment (processenv.h): GetCommandLineW, GetEnvironmentVariableW,
// SetEnvironmentVariableW, ExpandEnvironmentStringsW.
#pragma once

#include "platform/base/win_types.h"

// The process's command line; the pointer stays valid for the life of the process.
LPWSTR GetCommandLineW();
// Returns the length without the terminator; when nSize is too small, the size needed with the
// terminator; 0 with ERROR_ENVVAR_NOT_FOUND when the variable is not set.
DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
// Replaces each %NAME% by the variable's value and leaves unknown names as written. The
// machine's own variables (ProgramFiles, SystemRoot, windir, SystemDrive, ProgramData) have
// their Windows values when the process's environment does not set them. Returns the size
// needed in characters with the terminator; the buffer is written only when it is large enough.
DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
