// Files and folders (fileapi.h): GetFileAttributesW.
//
// Paths are Windows paths mapped by platform/base/path_mapping.h; a path without a mapping
// (another drive, UNC) fails with ERROR_PATH_NOT_FOUND. How Linux files read as Windows
// attributes is described in file_system_linux.h.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND (or ERROR_PATH_NOT_FOUND when a folder on
// the way is missing). A link reports its own attributes, not its target's.
DWORD GetFileAttributesW(LPCWSTR lpFileName);
