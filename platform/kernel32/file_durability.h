// Flushing and moving files (fileapi.h: FlushFileBuffers; winbase.h: MoveFileExW), for writers
// that replace a file and must not lose it in a crash.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x00000004;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008;

// Writes the file's data and metadata to the disk (fsync). ERROR_ACCESS_DENIED for a handle
// opened without write access, as Windows answers.
BOOL FlushFileBuffers(HANDLE hFile);
// Renames within one volume; another volume needs MOVEFILE_COPY_ALLOWED, which is not provided
// (ERROR_NOT_SAME_DEVICE). An existing target is replaced only with MOVEFILE_REPLACE_EXISTING
// (else ERROR_ALREADY_EXISTS), and never when it is a folder (ERROR_ACCESS_DENIED). With
// MOVEFILE_WRITE_THROUGH the call returns once the rename is on disk (the folder is flushed).
// A link is moved itself, never its target. MOVEFILE_DELAY_UNTIL_REBOOT only records the move
// (lpNewFileName null: the deletion) for the next restart (pending_file_renames.h); it needs an
// elevated process.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
