// Global memory (winbase.h): GlobalAlloc, GlobalLock, GlobalUnlock, GlobalSize, GlobalFree; the
// blocks that the clipboard takes ownership of. Only GMEM_MOVEABLE blocks are offered: a handle
// that GlobalLock turns into a pointer.
#pragma once

#include "platform/base/win_types.h"
#include "platform/kernel32/winbase_resource.h"

constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;

// Null with ERROR_INVALID_PARAMETER for flags other than GMEM_MOVEABLE (with GMEM_ZEROINIT).
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// Null with ERROR_INVALID_HANDLE for anything that is not a live block.
LPVOID GlobalLock(HGLOBAL hMem);
// FALSE with NO_ERROR once the lock count is back at zero, as Windows reports it.
BOOL GlobalUnlock(HGLOBAL hMem);
SIZE_T GlobalSize(HGLOBAL hMem);
// Null on success; the handle back (ERROR_INVALID_HANDLE) when it was not a live block.
HGLOBAL GlobalFree(HGLOBAL hMem);
