// WSAIoctl: SIO_UDP_CONNRESET is taken on datagram sockets, everything else refused as Windows does.
#include <gtest/gtest.h>

#include "platform/ws2_32/winsock2.h"

TEST(WsaIoctl, UdpConnResetOnDatagramSocketsOnly) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  SOCKET tcp = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  BOOL off = FALSE;
  DWORD returned = 7;
  EXPECT_EQ(WSAIoctl(udp, SIO_UDP_CONNRESET, &off, sizeof(off), nullptr, 0, &returned, nullptr, nullptr), 0);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(WSAIoctl(udp, SIO_UDP_CONNRESET, nullptr, 0, nullptr, 0, &returned, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(WSAIoctl(tcp, SIO_UDP_CONNRESET, &off, sizeof(off), nullptr, 0, &returned, nullptr, nullptr),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(WSAIoctl(udp, 0x12345678, &off, sizeof(off), nullptr, 0, &returned, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
  closesocket(udp);
  closesocket(tcp);
  EXPECT_EQ(WSAIoctl(udp, SIO_UDP_CONNRESET, &off, sizeof(off), nullptr, 0, &returned, nullptr, nullptr),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  WSACleanup();
}
