#include "platform/iphlpapi/kernel_tcp_rows_linux.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace brindle::platform {

DWORD MibTcpState(unsigned kernelState) {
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

std::vector<KernelTcpRow> ReadKernelTcpTable() {
  std::vector<KernelTcpRow> rows;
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
    rows.push_back(
        {{MibTcpState(state), localAddr, NetworkOrderPort(localPort), remoteAddr, NetworkOrderPort(remotePort), 0},
         inode});
  }
  return rows;
}

}  // namespace brindle::platform
