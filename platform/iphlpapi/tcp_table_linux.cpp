#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/iphlpapi/kernel_tcp_rows_linux.h"
#include "platform/iphlpapi/socket_holders_linux.h"
#include "platform/iphlpapi/tcpmib.h"

namespace {

bool Wanted(TCP_TABLE_CLASS tableClass, DWORD state) {
  if (tableClass == TCP_TABLE_OWNER_PID_LISTENER) return state == MIB_TCP_STATE_LISTEN;
  if (tableClass == TCP_TABLE_OWNER_PID_CONNECTIONS) return state != MIB_TCP_STATE_LISTEN;
  return true;
}

DWORD HostOrder(DWORD networkOrder) { return __builtin_bswap32(networkOrder); }

}  // namespace

DWORD GetExtendedTcpTable(PVOID pTcpTable, PDWORD pdwSize, BOOL bOrder, ULONG ulAf, TCP_TABLE_CLASS TableClass,
                          ULONG) {
  if (pdwSize == nullptr || ulAf != AF_INET ||
      (TableClass != TCP_TABLE_OWNER_PID_CONNECTIONS && TableClass != TCP_TABLE_OWNER_PID_LISTENER &&
       TableClass != TCP_TABLE_OWNER_PID_ALL)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<brindle::platform::KernelTcpRow> kernelRows = brindle::platform::ReadKernelTcpTable();
  std::erase_if(kernelRows, [&](const brindle::platform::KernelTcpRow& kernelRow) { return !Wanted(TableClass, kernelRow.row.dwState); });
  const DWORD needed =
      static_cast<DWORD>(offsetof(MIB_TCPTABLE_OWNER_PID, table) + kernelRows.size() * sizeof(MIB_TCPROW_OWNER_PID));
  if (pTcpTable == nullptr || *pdwSize < needed) {
    *pdwSize = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  // Owners cost a walk over every process's descriptors: only a table that will be filled needs them.
  std::vector<MIB_TCPROW_OWNER_PID> rows;
  const auto holders = brindle::platform::AllSocketHolders();
  for (brindle::platform::KernelTcpRow& kernelRow : kernelRows) {
    const auto holder = holders.find(kernelRow.inode);
    if (kernelRow.inode != 0 && holder != holders.end()) {
      kernelRow.row.dwOwningPid = static_cast<DWORD>(holder->second.pid);
    }
    rows.push_back(kernelRow.row);
  }
  if (bOrder) {
    auto key = [](const MIB_TCPROW_OWNER_PID& row) {
      return std::make_tuple(HostOrder(row.dwLocalAddr), HostOrder(row.dwLocalPort << 16), HostOrder(row.dwRemoteAddr),
                             HostOrder(row.dwRemotePort << 16));
    };
    std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  }
  auto* table = static_cast<MIB_TCPTABLE_OWNER_PID*>(pTcpTable);
  table->dwNumEntries = static_cast<DWORD>(rows.size());
  if (!rows.empty()) std::memcpy(table->table, rows.data(), rows.size() * sizeof(MIB_TCPROW_OWNER_PID));
  *pdwSize = needed;
  return NO_ERROR;
}
