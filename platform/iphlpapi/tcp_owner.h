// The owner of one TCP connection: GetOwnerPidFromTcpEntry.
//
// Not a Windows function. Windows keeps each connection's owner in its kernel table, so a read of
// the whole table with GetExtendedTcpTable is cheap there. Linux keeps no owner, and its table
// costs a walk over every bucket of the kernel's connection hash (milliseconds) and its owners a
// walk over every process's descriptors; a caller that asks about one connection at a time (the
// host's check of each loopback request) uses this lookup instead.
#pragma once

#include "platform/iphlpapi/tcpmib.h"

// pTcpEntry names the connection by dwLocalAddr, dwLocalPort, dwRemoteAddr and dwRemotePort (IPv4,
// network byte order, as GetExtendedTcpTable reports them). On NO_ERROR dwState and dwOwningPid
// are filled; dwOwningPid is 0 when no process of this caller's view holds the socket, and the
// first holder found when several share it. The pCandidatePids (may be null when
// dwCandidateCount is 0), then the owners of the connections asked about last, are looked at
// before any other process, so that an owner the caller expects, or a client that connected
// before, is found without a walk over every process.
// ERROR_NOT_FOUND: no such connection; ERROR_INVALID_PARAMETER: a null entry.
DWORD GetOwnerPidFromTcpEntry(MIB_TCPROW_OWNER_PID* pTcpEntry, const DWORD* pCandidatePids, DWORD dwCandidateCount);
