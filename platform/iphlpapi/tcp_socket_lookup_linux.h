// One TCP socket of this network namespace by its exact four-tuple, from the kernel's socket
// diagnostics (NETLINK_SOCK_DIAG): a hash lookup, where the whole table walks every bucket. Plain
// types only: the file behind it includes the Linux socket headers.
#pragma once

#include <cstdint>

namespace brindle::platform {

// IPv4 addresses and ports in network byte order; "local" is the socket's own end.
struct TcpFourTuple {
  std::uint32_t localAddr = 0;
  std::uint16_t localPort = 0;
  std::uint32_t remoteAddr = 0;
  std::uint16_t remotePort = 0;
};

struct TcpSocketIdentity {
  unsigned long inode = 0;   // 0 for a socket no descriptor holds (time-wait, orphaned)
  unsigned kernelState = 0;  // include/net/tcp_states.h
};

enum class TcpLookupResult { kFound, kAbsent, kFailed };

// kFailed when the kernel offers no socket diagnostics (the caller reads its table instead).
TcpLookupResult LookUpTcpSocket(const TcpFourTuple& socket, TcpSocketIdentity* identity);

}  // namespace brindle::platform
