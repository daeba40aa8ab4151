// The server side of named pipes (namedpipeapi.h, winbase.h): CreateNamedPipeW, ConnectNamedPipe,
// DisconnectNamedPipe, ImpersonateNamedPipeClient, GetNamedPipeServerProcessId.
//
// A pipe is the listening AF_UNIX SOCK_SEQPACKET socket of named_pipe_client.h, owned by the
// process that created its first instance; a lock file beside it ("<socket>%lock") marks that
// owner while it lives, so a name left by an ended process is taken over and a name another
// process serves is refused. Every instance handle of the pipe takes one connection from the
// socket. The pipe's files go with its last instance handle.
#pragma once

#include "platform/base/win_types.h"
#include "platform/kernel32/ioapiset.h"
#include "platform/kernel32/named_pipe_client.h"

constexpr DWORD PIPE_ACCESS_INBOUND = 0x00000001;
constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x00000002;
constexpr DWORD PIPE_ACCESS_DUPLEX = 0x00000003;
constexpr DWORD FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000;

constexpr DWORD PIPE_WAIT = 0x00000000;
constexpr DWORD PIPE_NOWAIT = 0x00000001;
constexpr DWORD PIPE_TYPE_BYTE = 0x00000000;
constexpr DWORD PIPE_TYPE_MESSAGE = 0x00000004;
constexpr DWORD PIPE_ACCEPT_REMOTE_CLIENTS = 0x00000000;
constexpr DWORD PIPE_REJECT_REMOTE_CLIENTS = 0x00000008;
constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;

// INVALID_HANDLE_VALUE on failure: ERROR_INVALID_NAME for a name outside "\\.\pipe\",
// ERROR_INVALID_PARAMETER for a bad mode or instance count (1 to 255), ERROR_ACCESS_DENIED with
// FILE_FLAG_FIRST_PIPE_INSTANCE when the pipe exists, or for any instance of a pipe another
// process serves (its owner-only descriptor refuses other users; one socket has one owner here),
// ERROR_PIPE_BUSY when the pipe has its maximum of instances. The security descriptor's owner
// and LocalSystem rights become the socket's mode (owner-only: 0600). Buffer sizes and the
// default time-out are hints only; remote clients never exist here.
HANDLE CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances, DWORD nOutBufferSize,
                        DWORD nInBufferSize, DWORD nDefaultTimeOut, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Waits for a client on this instance. Overlapped (the handle was created with
// FILE_FLAG_OVERLAPPED and lpOverlapped is given): FALSE with ERROR_IO_PENDING, done when a wait
// on the handle is satisfied (GetOverlappedResult). A client that connected before the call:
// FALSE with ERROR_PIPE_CONNECTED. A client that connected and left before the call: FALSE with
// ERROR_NO_DATA (DisconnectNamedPipe first). A PIPE_NOWAIT instance without a client:
// ERROR_PIPE_LISTENING.
BOOL ConnectNamedPipe(HANDLE hNamedPipe, LPOVERLAPPED lpOverlapped);
// Drops the instance's client (its end then reads ERROR_BROKEN_PIPE) so the instance can take
// the next one.
BOOL DisconnectNamedPipe(HANDLE hNamedPipe);
// The calling thread takes the connected client's identity at the level the client allowed
// (CreateFileW's SECURITY_SQOS_PRESENT flags; without them, SecurityImpersonation): see
// OpenThreadToken. An identification-level token answers queries but opens nothing as the client.
// ERROR_PIPE_LISTENING without a client. RevertToSelf ends it.
BOOL ImpersonateNamedPipeClient(HANDLE hNamedPipe);
// A client handle's server process (the peer of its socket).
BOOL GetNamedPipeServerProcessId(HANDLE Pipe, PULONG ServerProcessId);
