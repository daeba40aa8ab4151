// CopyFileW (winbase.h).
//
// As on Windows, a destination that is a running program, or the source itself, is never
// written: ERROR_SHARING_VIOLATION, and the destination keeps its bytes. The copy is written
// beside the destination and renamed over it, so a failure midway leaves the old file whole. The
// source's permission bits come along (a program stays executable); a link as the destination is
// replaced, never written through. The machine model's "kernel32/files-in-use" (one Windows
// path a line, compared without case) marks further paths as in use by another process: tests
// open that door through MarkFileInUse.
#pragma once

#include <string_view>

#include "platform/base/win_types.h"

// ERROR_FILE_EXISTS when bFailIfExists and the destination exists; ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND for a missing source or destination folder; ERROR_ACCESS_DENIED for a
// folder as either path or a read-only destination.
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);

namespace brindle::platform {

// Tests: marks (or, with inUse false, unmarks) a Windows path as in use by another process.
void MarkFileInUse(std::u16string_view windowsPath, bool inUse);

}  // namespace brindle::platform
