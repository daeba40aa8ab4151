// Datagrams to a loopback port for the scripted peers of the session tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ws2_32/winsock2.h"
#include "platform/ws2_32/ws2tcpip.h"

namespace brindle::rtc_test {

// One datagram to 127.0.0.1:port (sockets from brindle::test::OpenLoopbackUdp).
inline void SendToLoopback(SOCKET s, std::uint16_t port, const std::uint8_t* data, std::size_t length) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  sendto(s, reinterpret_cast<const char*>(data), static_cast<int>(length), 0, reinterpret_cast<const sockaddr*>(&to),
         sizeof(to));
}

}  // namespace brindle::rtc_test
