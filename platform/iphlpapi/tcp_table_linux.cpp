#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/iphlpapi/tcpmib.h"
#include "platform/kernel32/linux_processes.h"

namespace {

// Kernel TCP states (include/net/tcp_states.h) as MIB_TCP_STATE values.
DWORD MibState(unsigned kernelState) {
  switch (kernelState) {
    case 1: return 5;    // ESTABLISHED
    case 2: return 3;    // SYN_SENT
    case 3: return 4;    // SYN_RECEIVED
    case 4: return 6;    // FIN_WAIT1
    case 5: return 7;    // FIN_WAIT2
    case 6: return 11;   // TIME_WAIT
    case 7: return 1;    // CLOSED
    case 8: return 8;    // CLOSE_WAIT
    case 9: return 10;   // LAST_ACK
    case 10: return MIB_TCP_STATE_LISTEN;
    case 11: return 9;   // CLOSING
    default: return 1;
  }
}

DWORD NetworkOrderPort(unsigned port) {
  return ((port & 0xFF) << 8) | ((port >> 8) & 0xFF);
}

struct KernelRow {
  MIB_TCPROW_OWNER_PID row;
  unsigned long inode;
};

// /proc/net/tcp prints each address as the 32-bit value in host byte order, which on this
// little-endian machine is the network-order value Windows reports.
std::vector<KernelRow> ReadKernelTable() {
  std::vector<KernelRow> rows;
  std::ifstream file("/proc/net/tcp");
  std::string line;
  std::getline(file, line);  // header
  while (std::getline(file, line)) {
    unsigned localAddr = 0, localPort = 0, remoteAddr = 0, remotePort = 0, state = 0;
    unsigned long inode = 0;
    if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %*u %*u %lu", &localAddr, &localPort,
                    &remoteAddr, &remotePort, &state, &inode) != 6) {
      continue;
    }
    rows.push_back({{MibState(state), localAddr, NetworkOrderPort(localPort), remoteAddr, NetworkOrderPort(remotePort),
                     0},
                    inode});
  }
  return rows;
}

// Socket inode -> the first process found holding it.
std::unordered_map<unsigned long, DWORD> SocketOwners() {
  std::unordered_map<unsigned long, DWORD> owners;
  for (pid_t pid : brindle::platform::ListProcessIds()) {
    const std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(fdFolder.c_str());
    if (fds == nullptr) continue;  // another user's process, or gone
    while (dirent* fd = readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      char target[64] = {};
      const std::string link = fdFolder + "/" + fd->d_name;
      const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
      unsigned long inode = 0;
      if (length > 0 && std::sscanf(target, "socket:[%lu]", &inode) == 1) owners.emplace(inode, static_cast<DWORD>(pid));
    }
    closedir(fds);
  }
  return owners;
}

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
  std::vector<KernelRow> kernelRows = ReadKernelTable();
  std::erase_if(kernelRows, [&](const KernelRow& kernelRow) { return !Wanted(TableClass, kernelRow.row.dwState); });
  const DWORD needed =
      static_cast<DWORD>(offsetof(MIB_TCPTABLE_OWNER_PID, table) + kernelRows.size() * sizeof(MIB_TCPROW_OWNER_PID));
  if (pTcpTable == nullptr || *pdwSize < needed) {
    *pdwSize = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  // Owners cost a walk over every process's descriptors: only a table that will be filled needs them.
  std::vector<MIB_TCPROW_OWNER_PID> rows;
  const auto owners = SocketOwners();
  for (KernelRow& kernelRow : kernelRows) {
    const auto owner = owners.find(kernelRow.inode);
    if (kernelRow.inode != 0 && owner != owners.end()) kernelRow.row.dwOwningPid = owner->second;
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
