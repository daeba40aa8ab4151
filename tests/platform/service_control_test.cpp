#include <gtest/gtest.h>

#include "platform/advapi32/service_registry.h"
#include "platform/advapi32/winsvc.h"
#include "platform/iphlpapi/tcpmib.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace {

TEST(ServiceControlTest, DocumentedResults) {
  brindle::test::ScopedMachineRoot machine;
  EXPECT_EQ(OpenSCManagerW(u"OTHERPC", nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(OpenServiceW(manager, u"Tailscale", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);

  ASSERT_TRUE(brindle::platform::RegisterService(u"Tailscale"));
  SC_HANDLE service = OpenServiceW(manager, u"tailscale", SERVICE_QUERY_STATUS);  // names ignore case
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  EXPECT_FALSE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), 4, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, sizeof(SERVICE_STATUS_PROCESS));
  ASSERT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof(status),
                                   &needed));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.dwProcessId, 0u);

  ASSERT_TRUE(brindle::platform::SetServiceProcess(u"Tailscale", GetCurrentProcessId()));
  ASSERT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof(status),
                                   &needed));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(status.dwProcessId, GetCurrentProcessId());

  // A manager handle is not a service handle.
  EXPECT_FALSE(QueryServiceStatusEx(manager, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                    sizeof(status), &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseServiceHandle(service));
  EXPECT_FALSE(CloseServiceHandle(service));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseServiceHandle(manager));
}

TEST(TcpTableTest, SizeQueryThenOwnListeningSocket) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(0x7F000001);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  int length = sizeof(local);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length), 0);

  DWORD size = 0;
  EXPECT_EQ(GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0),
            ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetExtendedTcpTable(nullptr, &size, FALSE, 23, TCP_TABLE_OWNER_PID_LISTENER, 0), ERROR_INVALID_PARAMETER);
  size += 64 * sizeof(MIB_TCPROW_OWNER_PID);
  std::vector<BYTE> buffer(size);
  ASSERT_EQ(GetExtendedTcpTable(buffer.data(), &size, TRUE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0), NO_ERROR);
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  bool found = false;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    EXPECT_EQ(row.dwState, MIB_TCP_STATE_LISTEN);
    if (row.dwLocalAddr == local.sin_addr.s_addr && row.dwLocalPort == local.sin_port) {
      found = true;
      EXPECT_EQ(row.dwOwningPid, GetCurrentProcessId());
    }
  }
  EXPECT_TRUE(found);
  closesocket(listener);
  WSACleanup();
}

}  // namespace
