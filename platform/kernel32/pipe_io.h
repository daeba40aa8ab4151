// Reads and writes on named-pipe ends, internal to kernel32: the descriptor behind a file or pipe
// handle, and the message rules of a pipe's socket (one WriteFile is one message; a message
// longer than the read's buffer gives ERROR_MORE_DATA; an empty nonblocking pipe ERROR_NO_DATA;
// the other end closed ERROR_BROKEN_PIPE on reads, ERROR_NO_DATA on writes).
#pragma once

#include <sys/types.h>

#include "platform/base/win_types.h"

namespace brindle::platform {

// The descriptor of a file handle or of a connected pipe instance; -1 with the last error set
// (ERROR_INVALID_HANDLE, or ERROR_PIPE_LISTENING for an instance without a client).
int IoDescriptor(HANDLE handle);
bool IsPipeSocket(int descriptor);
// ReadFile and WriteFile on a pipe socket: TRUE, or FALSE with the last error set.
BOOL ReadPipeMessage(int descriptor, void* buffer, DWORD size, DWORD* got);
BOOL WritePipeMessage(int descriptor, const void* bytes, DWORD size, DWORD* put);

}  // namespace brindle::platform
