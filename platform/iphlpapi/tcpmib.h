// The TCP connection table (tcpmib.h, iphlpapi.h): GetExtendedTcpTable.
//
// IPv4 only, over the kernel's table (/proc/net/tcp of this network namespace); the owner of a
// connection is the process holding a descriptor of its socket. A socket whose owner cannot be
// found (another user's process, one that just ended) reports owner process id 0. Addresses and
// ports are in network byte order, the ports in the low 16 bits, as Windows gives them.
#pragma once

#include "platform/base/win_types.h"
#include "platform/ws2_32/winsock2.h"

enum TCP_TABLE_CLASS {
  TCP_TABLE_BASIC_LISTENER,
  TCP_TABLE_BASIC_CONNECTIONS,
  TCP_TABLE_BASIC_ALL,
  TCP_TABLE_OWNER_PID_LISTENER,
  TCP_TABLE_OWNER_PID_CONNECTIONS,
  TCP_TABLE_OWNER_PID_ALL,
};

constexpr DWORD MIB_TCP_STATE_LISTEN = 2;

struct MIB_TCPROW_OWNER_PID {
  DWORD dwState;
  DWORD dwLocalAddr;
  DWORD dwLocalPort;
  DWORD dwRemoteAddr;
  DWORD dwRemotePort;
  DWORD dwOwningPid;
};

struct MIB_TCPTABLE_OWNER_PID {
  DWORD dwNumEntries;
  MIB_TCPROW_OWNER_PID table[1];  // ANY_SIZE
};

// Only TCP_TABLE_OWNER_PID_CONNECTIONS (no listeners), TCP_TABLE_OWNER_PID_LISTENER and
// TCP_TABLE_OWNER_PID_ALL with ulAf AF_INET; others give ERROR_INVALID_PARAMETER. A null or
// short buffer gives ERROR_INSUFFICIENT_BUFFER with *pdwSize set to the size needed; NO_ERROR
// otherwise. bOrder sorts by local then remote address and port.
DWORD GetExtendedTcpTable(PVOID pTcpTable, PDWORD pdwSize, BOOL bOrder, ULONG ulAf, TCP_TABLE_CLASS TableClass,
                          ULONG Reserved);
