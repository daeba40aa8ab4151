#include "platform/iphlpapi/tcp_owner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/base/utf_conversion.h"
#include "platform/windows.h"
#include "platform/ws2_32/winsock2.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"

namespace {

constexpr DWORD kLoopback = 0x0100007F;  // 127.0.0.1 as it sits in memory

DWORD NetworkOrderPort(int port) { return static_cast<DWORD>(htons(static_cast<u_short>(port))); }

int LocalPort(SOCKET socket) {
  sockaddr_in local{};
  int length = sizeof(local);
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

MIB_TCPROW_OWNER_PID Entry(int localPort, int remotePort) {
  MIB_TCPROW_OWNER_PID row{};
  row.dwLocalAddr = kLoopback;
  row.dwLocalPort = NetworkOrderPort(localPort);
  row.dwRemoteAddr = kLoopback;
  row.dwRemotePort = NetworkOrderPort(remotePort);
  return row;
}

// A loopback listener of this process.
class TcpOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = kLoopback;
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener_, 8), 0);
    port_ = LocalPort(listener_);
  }
  void TearDown() override {
    closesocket(listener_);
    WSACleanup();
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
};

TEST_F(TcpOwnerTest, BothEndsOfOwnConnectionBelongToThisProcess) {
  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = kLoopback;
  server.sin_port = htons(static_cast<u_short>(port_));
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&server), sizeof(server)), 0);
  SOCKET accepted = accept(listener_, nullptr, nullptr);
  ASSERT_NE(accepted, INVALID_SOCKET);
  const int clientPort = LocalPort(client);

  for (MIB_TCPROW_OWNER_PID row : {Entry(clientPort, port_), Entry(port_, clientPort)}) {
    ASSERT_EQ(GetOwnerPidFromTcpEntry(&row, nullptr, 0), NO_ERROR);
    EXPECT_EQ(row.dwOwningPid, GetCurrentProcessId());
    EXPECT_EQ(row.dwState, 5u);  // MIB_TCP_STATE_ESTAB
  }
  // Asked again, the answer comes from what the first lookup learned.
  MIB_TCPROW_OWNER_PID again = Entry(clientPort, port_);
  ASSERT_EQ(GetOwnerPidFromTcpEntry(&again, nullptr, 0), NO_ERROR);
  EXPECT_EQ(again.dwOwningPid, GetCurrentProcessId());

  // The listening socket of the server port is no connection of the client port.
  closesocket(accepted);
  closesocket(client);
  MIB_TCPROW_OWNER_PID absent = Entry(port_ == 65535 ? 65534 : port_ + 1, port_);
  EXPECT_EQ(GetOwnerPidFromTcpEntry(&absent, nullptr, 0), ERROR_NOT_FOUND);
  EXPECT_EQ(GetOwnerPidFromTcpEntry(nullptr, nullptr, 0), ERROR_INVALID_PARAMETER);
  MIB_TCPROW_OWNER_PID row = Entry(clientPort, port_);
  EXPECT_EQ(GetOwnerPidFromTcpEntry(&row, nullptr, 1), ERROR_INVALID_PARAMETER);
}

// Another process's connection is found whether or not it is among the candidates, and a
// candidate that does not hold the socket is not taken for its owner.
TEST_F(TcpOwnerTest, OwnerIsTheProcessHoldingTheClientEnd) {
  brindle::test::ScopedTempDir folder;
  const std::filesystem::path portFile = folder.path() / "port";
  brindle::test::RunningTestChild child(brindle::test::ChildStart{
      .arguments = u"connect " + brindle::platform::Utf8ToUtf16(std::to_string(port_)) + u" 20000 \"" +
                   brindle::platform::Utf8ToUtf16(portFile.string()) + u"\""});
  ASSERT_TRUE(child.started());
  int clientPort = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (clientPort == 0 && std::chrono::steady_clock::now() < deadline) {
    std::ifstream(portFile) >> clientPort;
    if (clientPort == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(clientPort, 0);

  const DWORD self = GetCurrentProcessId();
  const DWORD childPid = child.pid();
  struct Case {
    const char* what;
    std::vector<DWORD> candidates;
  } cases[] = {{"no candidates", {}}, {"another candidate", {self}}, {"the owner as candidate", {self, childPid}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MIB_TCPROW_OWNER_PID row = Entry(clientPort, port_);
    ASSERT_EQ(GetOwnerPidFromTcpEntry(&row, c.candidates.data(), static_cast<DWORD>(c.candidates.size())), NO_ERROR);
    EXPECT_EQ(row.dwOwningPid, childPid);
  }
}

}  // namespace
