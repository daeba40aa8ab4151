// The Winsock send seam: the failures Windows reports on a full or starved UDP socket, on the
// socket a test names and for as many sends as it asks.
#include "platform/ws2_32/send_fault_seam.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_udp.h"

TEST(SendFaultSeam, FailsTheNamedSocketForTheCountGiven) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  sockaddr_in to, other;
  SOCKET receiver = brindle::test::OpenLoopbackUdp(&to, false);
  SOCKET a = brindle::test::OpenLoopbackUdp(&other, false);
  SOCKET b = brindle::test::OpenLoopbackUdp(&other, false);
  auto sendOne = [&](SOCKET s) {
    return sendto(s, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  };

  ws2_32_seam::SetSendFault(a, WSAEWOULDBLOCK, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(sendOne(a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  }
  EXPECT_EQ(sendOne(a), 1);
  EXPECT_EQ(sendOne(b), 1);

  ws2_32_seam::SetSendFault(b, WSAENOBUFS, 0);  // until cleared
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sendOne(b), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
  }
  ws2_32_seam::SetSendFault(b, 0, 0);
  EXPECT_EQ(sendOne(b), 1);

  ws2_32_seam::SetSendFault(a, WSAEWOULDBLOCK, 0);
  ws2_32_seam::ClearSendFaults();
  EXPECT_EQ(sendOne(a), 1);
  closesocket(a);
  closesocket(b);
  closesocket(receiver);
  WSACleanup();
}
