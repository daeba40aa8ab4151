#include "host/tailscaled_peer.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/advapi32/winsvc.h"
#include "platform/iphlpapi/tcpmib.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr DWORD kLoopbackNetworkOrder = 0x0100007F;  // 127.0.0.1 as it sits in memory

DWORD NetworkOrderPort(int port) {
  return static_cast<DWORD>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
}

// The owner of the client end of this very connection; 0 when unknown.
DWORD ConnectionOwner(int clientPort, int serverPort) {
  DWORD size = 0;
  if (GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0) !=
      ERROR_INSUFFICIENT_BUFFER) {
    return 0;
  }
  // Connections may appear between the size query and the read: leave room for a few.
  size += 16 * sizeof(MIB_TCPROW_OWNER_PID);
  std::vector<std::uint8_t> buffer(size);
  if (GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0) != NO_ERROR) {
    return 0;
  }
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    if (row.dwLocalAddr == kLoopbackNetworkOrder && row.dwRemoteAddr == kLoopbackNetworkOrder &&
        row.dwLocalPort == NetworkOrderPort(clientPort) && row.dwRemotePort == NetworkOrderPort(serverPort)) {
      return row.dwOwningPid;
    }
  }
  return 0;
}

std::optional<DWORD> TailscaleServiceProcess() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return std::nullopt;
  std::optional<DWORD> pid;
  if (SC_HANDLE service = OpenServiceW(manager, u"Tailscale", SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof(status),
                             &needed) &&
        status.dwCurrentState == SERVICE_RUNNING && status.dwProcessId != 0) {
      pid = status.dwProcessId;
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return pid;
}

}  // namespace

bool IsTailscaledPeer(int clientPort, int serverPort) {
  if (clientPort < 1 || clientPort > 65535 || serverPort < 1 || serverPort > 65535) return false;
  // The service is asked first: without it running no process can be its proxy, and local
  // requests are spared the walk over every process's descriptors.
  const std::optional<DWORD> service = TailscaleServiceProcess();
  if (!service) return false;
  const DWORD owner = ConnectionOwner(clientPort, serverPort);
  return owner != 0 && owner == *service;
}

}  // namespace brindle
