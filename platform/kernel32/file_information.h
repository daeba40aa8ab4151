// File information by name and by handle (fileapi.h, winbase.h): GetFileAttributesExW,
// SetFileInformationByHandle.
#pragma once

#include "platform/base/win_types.h"

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};
using LPWIN32_FILE_ATTRIBUTE_DATA = WIN32_FILE_ATTRIBUTE_DATA*;

// Only GetFileExInfoStandard (else ERROR_INVALID_PARAMETER). A link reports its own attributes
// and size, as GetFileAttributesW does; a missing file is ERROR_FILE_NOT_FOUND (or
// ERROR_PATH_NOT_FOUND when a folder on the way is missing).
BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation);

enum FILE_INFO_BY_HANDLE_CLASS { FileBasicInfo = 0, FileStandardInfo = 1, FileNameInfo = 2, FileRenameInfo = 3,
                                 FileDispositionInfo = 4 };

struct FILE_DISPOSITION_INFO {
  BOOLEAN DeleteFile;
};

// Only FileDispositionInfo (else ERROR_INVALID_PARAMETER): with DeleteFile set, the handle's own
// file is deleted when the handle closes; cleared again, it stays. The handle must have been
// opened with DELETE access (else ERROR_ACCESS_DENIED); a buffer smaller than the record is
// ERROR_BAD_LENGTH.
BOOL SetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass, LPVOID lpFileInformation,
                                DWORD dwBufferSize);
