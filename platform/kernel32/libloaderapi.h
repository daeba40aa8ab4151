// Module and memory functions (libloaderapi.h, winbase.h): GetModuleFileNameW,
// GetModuleHandleW, LocalAlloc, LocalFree.
#pragma once

#include "platform/base/win_types.h"
#include "platform/kernel32/datafile_module.h"

// The program's own path as a Windows path ("Z:\..." for a file outside drive C). A buffer too
// small gets the truncated, terminated path, returns nSize and sets ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// Only the null module name (the program itself) is known.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
// Returns null on success.
HLOCAL LocalFree(HLOCAL hMem);

// Loadable modules: LoadLibraryExW, GetProcAddress, FreeLibrary over this layer's own table of
// system modules. The one module offered is "sas.dll" (from the system folder), whose SendSAS
// records each call as a line "<process id> <asUser> <milliseconds since the epoch>" in the
// machine model's "sas/calls". Any other name gives ERROR_MOD_NOT_FOUND.
using FARPROC = LONG_PTR (*)();
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// ERROR_PROC_NOT_FOUND for a name the module does not export.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);
