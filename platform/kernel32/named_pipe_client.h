// The client side of named pipes (namedpipeapi.h, fileapi.h): WaitNamedPipeW, CreateFileW on a
// "\\.\pipe\" name, SetNamedPipeHandleState. A pipe is an AF_UNIX SOCK_SEQPACKET socket in the
// machine model's "pipes" folder, named by the pipe's name in lower case (names compare without
// case), so that each WriteFile is one message and a server of another process is reached as on
// Windows. The client's handle is a file handle: WriteFile and ReadFile work on it.
#pragma once

#include <optional>
#include <string>

#include "platform/advapi32/securitybaseapi.h"
#include "platform/base/win_types.h"

constexpr DWORD PIPE_READMODE_BYTE = 0x00000000;
constexpr DWORD PIPE_READMODE_MESSAGE = 0x00000002;

// CreateFileW flags of a client that limits what the server may do with its identity.
constexpr DWORD SECURITY_SQOS_PRESENT = 0x00100000;
constexpr DWORD SECURITY_ANONYMOUS = 0x00000000;
constexpr DWORD SECURITY_IDENTIFICATION = 0x00010000;
constexpr DWORD SECURITY_IMPERSONATION = 0x00020000;

// TRUE when the pipe exists; FALSE with ERROR_FILE_NOT_FOUND at once when no pipe of that name
// exists.
BOOL WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD nTimeOut);
// The read mode (byte or message: a sequenced socket keeps messages either way) and PIPE_NOWAIT,
// after which a read of an empty pipe fails at once with ERROR_NO_DATA. Client and server ends.
BOOL SetNamedPipeHandleState(HANDLE hNamedPipe, LPDWORD lpMode, LPDWORD lpMaxCollectionCount,
                             LPDWORD lpCollectDataTimeout);

namespace brindle::platform {

// The socket path of a "\\.\pipe\" name, nothing for another name.
std::optional<std::string> NamedPipeSocketPath(LPCWSTR name);
// CreateFileW's door for pipe names: connects to a listening instance (ERROR_FILE_NOT_FOUND when
// none exists, ERROR_PIPE_BUSY when its backlog is full). The security flags are the client's
// limit on impersonation, which only the server's side reads.
HANDLE OpenNamedPipeClient(const std::string& socketPath, DWORD flagsAndAttributes);
// The impersonation level the client at the other end of a server's connected socket allows; a
// peer that is no pipe client of this layer is taken as one without SQOS flags.
SECURITY_IMPERSONATION_LEVEL NamedPipeClientLevel(int connectedDescriptor);

}  // namespace brindle::platform
