#include "platform/iphlpapi/tcp_socket_lookup_linux.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace brindle::platform {
namespace {

// Owns a netlink socket.
struct Descriptor {
  int fd;
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// The kernel answers at once; a bound keeps a request thread from hanging on a lost reply.
int OpenDiagSocket() {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  const timeval timeout{1, 0};
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  return fd;
}

}  // namespace

TcpLookupResult LookUpTcpSocket(const TcpFourTuple& wanted, TcpSocketIdentity* identity) {
  // One socket per thread: a lookup per request would otherwise create one each time.
  thread_local const Descriptor netlink(OpenDiagSocket());
  if (netlink.fd < 0) return TcpLookupResult::kFailed;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, not a dump
  thread_local std::uint32_t sequence = 0;
  message.header.nlmsg_seq = ++sequence;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // The kernel's "source" is the socket's own end.
  message.request.id.idiag_sport = wanted.localPort;
  message.request.id.idiag_dport = wanted.remotePort;
  message.request.id.idiag_src[0] = wanted.localAddr;
  message.request.id.idiag_dst[0] = wanted.remoteAddr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(netlink.fd, &message, sizeof(message), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) !=
      static_cast<ssize_t>(sizeof(message))) {
    return TcpLookupResult::kFailed;
  }
  alignas(nlmsghdr) char reply[8192];
  const nlmsghdr* header = nullptr;
  // A reply left over from an earlier query that gave up is skipped by its sequence number.
  for (int attempt = 0; attempt < 4 && header == nullptr; ++attempt) {
    const ssize_t length = recv(netlink.fd, reply, sizeof(reply), 0);
    if (length < static_cast<ssize_t>(sizeof(nlmsghdr))) return TcpLookupResult::kFailed;
    const auto* received = reinterpret_cast<const nlmsghdr*>(reply);
    if (!NLMSG_OK(received, static_cast<unsigned>(length))) return TcpLookupResult::kFailed;
    if (received->nlmsg_seq == message.header.nlmsg_seq) header = received;
  }
  if (header == nullptr) return TcpLookupResult::kFailed;
  if (header->nlmsg_type == NLMSG_ERROR) {
    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
    return error->error == -ENOENT ? TcpLookupResult::kAbsent : TcpLookupResult::kFailed;
  }
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return TcpLookupResult::kFailed;
  }
  const auto* socketInfo = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  // A lookup may fall back to a listener of the local port: only the exact connection counts.
  if (socketInfo->id.idiag_src[0] != wanted.localAddr || socketInfo->id.idiag_dst[0] != wanted.remoteAddr ||
      socketInfo->id.idiag_sport != wanted.localPort || socketInfo->id.idiag_dport != wanted.remotePort) {
    return TcpLookupResult::kAbsent;
  }
  identity->inode = socketInfo->idiag_inode;
  identity->kernelState = socketInfo->idiag_state;
  return TcpLookupResult::kFound;
}

}  // namespace brindle::platform
