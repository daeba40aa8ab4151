// A UDP socket of the Winsock stand-in bound to 127.0.0.1 on a free port, for tests that send
// datagrams to themselves.
#pragma once

#include "platform/ws2_32/winsock2.h"

namespace brindle::test {

// The bound address goes to *address when given. INVALID_SOCKET on failure.
SOCKET OpenLoopbackUdp(sockaddr_in* address, bool nonBlocking);

}  // namespace brindle::test
