// Files and folders (fileapi.h): CreateFileW, ReadFile, WriteFile, GetFileInformationByHandle,
// GetFileSizeEx, GetFinalPathNameByHandleW, GetFileAttributesW, SetFileAttributesW, FindFirstFileExW,
// FindNextFileW, FindClose, CreateDirectoryW, RemoveDirectoryW, DeleteFileW, GetFullPathNameW,
// GetTempPathW.
//
// Paths are Windows paths mapped by platform/base/path_mapping.h; a path without a mapping
// (another drive, UNC) fails with ERROR_PATH_NOT_FOUND. How Linux files read as Windows
// attributes (links as reparse points, read-only files, devices) is described in
// file_system_linux.h. Share modes are accepted but not enforced, and I/O is synchronous only.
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
constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000C;

// Access rights (winnt.h).
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_EXECUTE = 0x20000000;
constexpr DWORD GENERIC_ALL = 0x10000000;
constexpr DWORD FILE_READ_DATA = 0x0001;
constexpr DWORD FILE_WRITE_DATA = 0x0002;
constexpr DWORD FILE_APPEND_DATA = 0x0004;
constexpr DWORD FILE_EXECUTE = 0x0020;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100;
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD FILE_ALL_ACCESS = 0x001F01FF;

constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;  // a hint only

// A folder needs FILE_FLAG_BACKUP_SEMANTICS (else ERROR_ACCESS_DENIED). Access 0 opens any file
// for queries only. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself (queries only). Writing a
// read-only file is ERROR_ACCESS_DENIED. CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed
// with ERROR_ALREADY_EXISTS; CREATE_NEW on one fails with ERROR_FILE_EXISTS.
// FILE_ATTRIBUTE_READONLY in dwFlagsAndAttributes creates the file read-only.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// lpOverlapped must be null. Reading at the end of the file succeeds with 0 bytes.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPVOID lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPVOID lpOverlapped);

struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;  // From st_dev.
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;  // nFileIndexHigh:nFileIndexLow is st_ino.
  DWORD nFileIndexLow;
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;
BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
// The size the file has now.
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);

constexpr DWORD FILE_NAME_NORMALIZED = 0x0;
constexpr DWORD FILE_NAME_OPENED = 0x8;
constexpr DWORD VOLUME_NAME_DOS = 0x0;
// The path the open file has now, links resolved, as "\\?\C:\..." or "\\?\Z:\..." (only
// VOLUME_NAME_DOS). Returns the length without the terminator; when cchFilePath is too small,
// the size needed with it.
DWORD GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags);

// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND (or ERROR_PATH_NOT_FOUND when a folder on
// the way is missing). A link reports its own attributes, not its target's.
DWORD GetFileAttributesW(LPCWSTR lpFileName);
// Only FILE_ATTRIBUTE_READONLY has an effect (the write permission bits); a link is left as it is.
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;  // The reparse tag of a reparse point.
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

enum FINDEX_INFO_LEVELS { FindExInfoStandard = 0, FindExInfoBasic = 1 };
enum FINDEX_SEARCH_OPS { FindExSearchNameMatch = 0, FindExSearchLimitToDirectories = 1 };
constexpr DWORD FIND_FIRST_EX_CASE_SENSITIVE = 0x1;
constexpr DWORD FIND_FIRST_EX_LARGE_FETCH = 0x2;

// The last component of lpFileName may hold the wildcards "*" and "?" (matched without regard to
// case). Entries come as NTFS lists them: "." and ".." first (not in a drive root), then by name
// without regard to case. No match: ERROR_FILE_NOT_FOUND; a missing folder: ERROR_PATH_NOT_FOUND;
// a file named as the folder: ERROR_DIRECTORY. The handle is closed with FindClose.
HANDLE FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                        FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter, DWORD dwAdditionalFlags);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// ERROR_ALREADY_EXISTS when the name exists, ERROR_PATH_NOT_FOUND when the parent is missing.
// A security descriptor in lpSecurityAttributes is in force from the moment the folder exists:
// its mode bits are those SetNamedSecurityInfoW would set (never wider: the umask still applies)
// and its SDDL is recorded; an owner the caller may not set fails with ERROR_INVALID_OWNER and
// creates nothing.
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Removes an empty folder, or a link to a folder itself (never its target). ERROR_DIR_NOT_EMPTY,
// ERROR_DIRECTORY for a file, ERROR_ACCESS_DENIED for a read-only folder.
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
// Removes a file or a link to a file. ERROR_ACCESS_DENIED for a folder (or a link to one) and for
// a read-only file.
BOOL DeleteFileW(LPCWSTR lpFileName);

// The absolute form of a path, lexically ("." and ".." resolved, "/" written "\"); relative
// paths are taken from the working folder. "\\?\" paths are returned as they are. Returns the
// length without the terminator; when nBufferLength is too small, the size needed with it.
DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);
// The temporary folder (TMPDIR, else /tmp) as a Windows path ending in "\". Same size rules.
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
