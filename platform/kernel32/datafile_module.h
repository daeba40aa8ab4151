// Another program's file opened for its resources (libloaderapi.h): LoadLibraryExW with
// LOAD_LIBRARY_AS_DATAFILE, FreeLibrary. FindResourceW, LoadResource, SizeofResource and
// LockResource (winbase_resource.h) take the module it returns.
//
// Our programs are ELF files: their resources sit in the section ".brindle_rsrc", a list of
// records of little-endian 32-bit type, id, size and a reserved 0, each followed by its bytes
// padded to a multiple of 4 (scripts/pack-payload attaches one with objcopy). The file is mapped
// read-only until FreeLibrary.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;

// LOAD_LIBRARY_AS_DATAFILE, and LOAD_LIBRARY_SEARCH_SYSTEM32 for the system modules
// (system_modules.h); other flags give ERROR_INVALID_PARAMETER. hFile must be
// null. A missing file gives ERROR_MOD_NOT_FOUND, a file that is not an ELF program
// ERROR_BAD_EXE_FORMAT. A program without the resource section loads; FindResourceW then fails
// with ERROR_RESOURCE_DATA_NOT_FOUND.
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// Unmaps a module of LoadLibraryExW; its resource pointers become invalid. The program's own
// module is never freed.
BOOL FreeLibrary(HMODULE hLibModule);
