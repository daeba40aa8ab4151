#include "tests/support/loopback_udp.h"

namespace brindle::test {

SOCKET OpenLoopbackUdp(sockaddr_in* address, bool nonBlocking) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(a);
  ULONG mode = nonBlocking ? 1 : 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0 || ioctlsocket(s, FIONBIO, &mode) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  if (address) *address = a;
  return s;
}

}  // namespace brindle::test
