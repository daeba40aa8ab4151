// Module and memory functions (libloaderapi.h, winbase.h): GetModuleFileNameW,
// GetModuleHandleW, LocalAlloc, LocalFree.
#pragma once

#include "platform/base/win_types.h"
#include "platform/kernel32/datafile_module.h"

// The program's own path as a Windows path ("Z:\..." for a file outside drive C). A buffer too
// small gets the truncated, terminated path, returns nSize and sets ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// The null module name (the program itself) and "ntdll.dll" (system_modules.h) are known.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
// Returns null on success.
HLOCAL LocalFree(HLOCAL hMem);

