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

namespace {

int CountReceived(SOCKET receiver) {
  ULONG on = 1;
  ioctlsocket(receiver, FIONBIO, &on);
  int count = 0;
  char buffer[2048];
  while (recv(receiver, buffer, sizeof(buffer), 0) > 0) ++count;
  return count;
}

}  // namespace

TEST(SendFaultSeam, LossDropsTheShareAskedForAndReportsEverySendAsDone) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  sockaddr_in to, from;
  SOCKET receiver = brindle::test::OpenLoopbackUdp(&to, false);
  SOCKET sender = brindle::test::OpenLoopbackUdp(&from, false);
  int big = 4 << 20;
  setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&big), sizeof(big));
  ws2_32_seam::SetSendLoss(sender, 100000, 42);  // 10 %
  constexpr int kSends = 2000;
  for (int i = 0; i < kSends; ++i) {
    ASSERT_EQ(sendto(sender, "abcd", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)), 4);
  }
  const int received = CountReceived(receiver);
  EXPECT_GT(received, kSends * 85 / 100);
  EXPECT_LT(received, kSends * 95 / 100);
  ws2_32_seam::SetSendLoss(sender, 0, 0);
  for (int i = 0; i < 100; ++i) sendto(sender, "abcd", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  EXPECT_EQ(CountReceived(receiver), 100);
  closesocket(sender);
  closesocket(receiver);
  WSACleanup();
}

TEST(SendFaultSeam, RateLimitPassesTheBurstThenPolices) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  sockaddr_in to, from;
  SOCKET receiver = brindle::test::OpenLoopbackUdp(&to, false);
  SOCKET sender = brindle::test::OpenLoopbackUdp(&from, false);
  // 8 kbit/s is 1 byte per millisecond: a burst of ten 1,000-byte datagrams, then almost nothing.
  ws2_32_seam::SetSendRateLimit(sender, 8000, 10000);
  char payload[1000] = {};
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(sendto(sender, payload, sizeof(payload), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)), 1000);
  }
  const int received = CountReceived(receiver);
  EXPECT_GE(received, 10);
  EXPECT_LE(received, 12);
  ws2_32_seam::ClearSendFaults();
  EXPECT_EQ(sendto(sender, payload, sizeof(payload), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)), 1000);
  EXPECT_EQ(CountReceived(receiver), 1);
  closesocket(sender);
  closesocket(receiver);
  WSACleanup();
}
