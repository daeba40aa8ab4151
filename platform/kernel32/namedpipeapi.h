// Pipes (namedpipeapi.h): CreatePipe, PeekNamedPipe.
//
// An anonymous pipe's two ends are file handles: ReadFile and WriteFile work on them, and either
// end can be a child's standard handle. Reading an empty pipe blocks until data comes or every
// write end is closed; then ReadFile succeeds with 0 bytes.
#pragma once

#include "platform/base/win_types.h"

// nSize is a hint only (the Linux pipe keeps its own buffer). The ends are never inherited by
// a child except as its standard handles.
BOOL CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes, DWORD nSize);
// The number of bytes waiting in the read end, without taking them. FALSE with
// ERROR_BROKEN_PIPE once the pipe is empty and every write end is closed. Copying the waiting
// bytes (lpBuffer) is not provided: ERROR_CALL_NOT_IMPLEMENTED.
BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead, LPDWORD lpTotalBytesAvail,
                   LPDWORD lpBytesLeftThisMessage);
