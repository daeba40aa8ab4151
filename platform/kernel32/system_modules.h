// The system modules this layer offers in place of Windows DLLs (libloaderapi.h): GetProcAddress;
// LoadLibraryExW with LOAD_LIBRARY_SEARCH_SYSTEM32 and FreeLibrary of datafile_module.h reach
// them. "sas.dll"'s SendSAS records each call as a line "<process id> <asUser> <milliseconds
// since the epoch>" in the machine model's "sas/calls". "ntdll.dll" (GetModuleHandleW finds it)
// exports RtlGetVersion (winnt_version.h) only while the machine model names a Windows version.
#pragma once

#include "platform/base/win_types.h"

using FARPROC = LONG_PTR (*)();
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;

// ERROR_PROC_NOT_FOUND for a name the module does not export, ERROR_INVALID_HANDLE for another
// module.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

namespace brindle::platform {

// The module of that file name (a path's folder is ignored), or null with ERROR_MOD_NOT_FOUND.
HMODULE LoadSystemModule(LPCWSTR name);
bool IsSystemModule(HMODULE module);

}  // namespace brindle::platform
