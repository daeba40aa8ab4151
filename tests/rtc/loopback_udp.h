// Non-blocking UDP sockets on 127.0.0.1 for the scripted peers of the session tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ws2_32/winsock2.h"
#include "platform/ws2_32/ws2tcpip.h"

namespace brindle::rtc_test {

// A non-blocking socket bound to 127.0.0.1 on a free port, written to *port.
inline SOCKET OpenLoopbackUdp(std::uint16_t* port) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  int length = sizeof(a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  *port = ntohs(a.sin_port);
  ULONG on = 1;
  ioctlsocket(s, FIONBIO, &on);
  return s;
}

inline void SendToLoopback(SOCKET s, std::uint16_t port, const std::uint8_t* data, std::size_t length) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  sendto(s, reinterpret_cast<const char*>(data), static_cast<int>(length), 0, reinterpret_cast<const sockaddr*>(&to),
         sizeof(to));
}

}  // namespace brindle::rtc_test
