// The kernel's TCP table of this network namespace (/proc/net/tcp) as rows of GetExtendedTcpTable,
// without owners.
#pragma once

#include <vector>

#include "platform/iphlpapi/tcpmib.h"

namespace brindle::platform {

// The kernel's TCP states (include/net/tcp_states.h) as MIB_TCP_STATE values.
DWORD MibTcpState(unsigned kernelState);
DWORD NetworkOrderPort(unsigned port);

struct KernelTcpRow {
  MIB_TCPROW_OWNER_PID row;
  unsigned long inode;  // 0 for a socket no descriptor holds
};

// /proc/net/tcp prints each address as the 32-bit value in host byte order, which on this
// little-endian machine is the network-order value Windows reports.
std::vector<KernelTcpRow> ReadKernelTcpTable();

}  // namespace brindle::platform
