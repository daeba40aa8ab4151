// Overlapped I/O (minwinbase.h, ioapiset.h): OVERLAPPED, GetOverlappedResult, CancelIoEx.
//
// Only named-pipe servers start overlapped operations here (ConnectNamedPipe); reads and writes
// on an overlapped handle complete at once. An operation's completion is seen by waiting on the
// handle itself: OVERLAPPED's hEvent is not signalled (ConnectNamedPipe refuses a non-null one).
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

struct OVERLAPPED {
  ULONG_PTR Internal;      // The operation's status while it runs (STATUS_PENDING).
  ULONG_PTR InternalHigh;  // Bytes transferred.
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

// TRUE once the handle's operation is done. Still running: ERROR_IO_INCOMPLETE, or with bWait the
// call blocks until it is done. A cancelled operation gives ERROR_OPERATION_ABORTED.
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
// Cancels the handle's running operation (lpOverlapped null: any); ERROR_NOT_FOUND when none runs.
BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped);
