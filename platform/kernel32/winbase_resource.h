// The program's own resources (winbase.h, libloaderapi.h): FindResourceW, LoadResource,
// LockResource, SizeofResource; and the icon directory lookup of user32,
// LookupIconIdFromDirectoryEx.
//
// The program's own resources (a null module or GetModuleHandleW(null)) are compiled into the
// binary and registered at start-up (embedded_resources.h); another program's come from its file,
// opened with LoadLibraryExW (datafile_module.h). Integer identifiers only (MAKEINTRESOURCEW), as
// this program uses them.
#pragma once

#include <cstdint>

#include "platform/base/win_types.h"

using HRSRC = HANDLE;
using HGLOBAL = HANDLE;

inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id)); }
inline LPCWSTR const RT_ICON = MAKEINTRESOURCEW(3);
inline LPCWSTR const RT_RCDATA = MAKEINTRESOURCEW(10);
inline LPCWSTR const RT_GROUP_ICON = MAKEINTRESOURCEW(14);

constexpr UINT LR_DEFAULTCOLOR = 0x00000000;

// Null with ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND; an unknown module, one
// without resources or a string name gives ERROR_RESOURCE_DATA_NOT_FOUND.
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
// The bytes must not be written; they stay valid for the life of the process, or until
// FreeLibrary of their data-file module.
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
// The RT_ICON id in a group directory (RT_GROUP_ICON data) that best fits cx x cy: the exact
// size, else the smallest larger one, else the largest; 0 when the directory is not valid.
int LookupIconIdFromDirectoryEx(PBYTE presbits, BOOL fIcon, int cxDesired, int cyDesired, UINT Flags);
