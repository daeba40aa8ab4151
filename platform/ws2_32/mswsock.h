// Microsoft's Winsock extensions (mswsock.h): TransmitFile.
//
// Synchronous only (lpOverlapped must be null) and without flags (dwReserved 0). The head buffer
// and the file's bytes leave as one unit, so a small head and the first bytes of the file share a
// segment; the file is sent from its current position, which advances past what was sent, as a
// synchronous ReadFile would move it. nNumberOfBytesToWrite 0 sends the rest of the file;
// nNumberOfBytesPerSend is accepted and ignored (the system picks its own sizes). A file that
// ends before nNumberOfBytesToWrite bytes fails with ERROR_HANDLE_EOF after what it had was
// sent. Errors as send reports them; the socket's SO_SNDTIMEO bounds the call.
#pragma once

#include "platform/ws2_32/winsock2.h"

struct TRANSMIT_FILE_BUFFERS {
  LPVOID Head;
  DWORD HeadLength;
  LPVOID Tail;
  DWORD TailLength;
};
using PTRANSMIT_FILE_BUFFERS = TRANSMIT_FILE_BUFFERS*;
using LPTRANSMIT_FILE_BUFFERS = TRANSMIT_FILE_BUFFERS*;

BOOL TransmitFile(SOCKET hSocket, HANDLE hFile, DWORD nNumberOfBytesToWrite, DWORD nNumberOfBytesPerSend,
                  LPVOID lpOverlapped, LPTRANSMIT_FILE_BUFFERS lpTransmitBuffers, DWORD dwReserved);
