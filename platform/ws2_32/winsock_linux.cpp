// The Winsock stand-in's Linux side: BSD sockets, poll and the resolver.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/base/win_errors.h"
#include "platform/ws2_32/winsock_backend.h"

namespace ws2_32_backend {

int WinsockErrorFromErrno(int error) {
  switch (error) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;  // the caller turns this into WSAETIMEDOUT on a blocking socket
    case EINPROGRESS: return WSAEWOULDBLOCK;  // a non-blocking connect on Windows
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

namespace {

int LastError() { return WinsockErrorFromErrno(errno); }

int LinuxFamily(Family family) {
  switch (family) {
    case Family::kInet: return AF_INET;
    case Family::kInet6: return AF_INET6;
    case Family::kUnspecified: break;
  }
  return AF_UNSPEC;
}

// Fills a Linux address; false for a family we do not speak.
bool ToLinux(const SocketAddress& address, sockaddr_storage* storage, socklen_t* length) {
  std::memset(storage, 0, sizeof(*storage));
  if (address.family == Family::kInet) {
    auto* in = reinterpret_cast<sockaddr_in*>(storage);
    in->sin_family = AF_INET;
    in->sin_port = address.portNetworkOrder;
    std::memcpy(&in->sin_addr, address.ip, 4);
    *length = sizeof(sockaddr_in);
    return true;
  }
  if (address.family == Family::kInet6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = address.portNetworkOrder;
    in6->sin6_flowinfo = address.flowInfo;
    std::memcpy(&in6->sin6_addr, address.ip, 16);
    in6->sin6_scope_id = address.scopeId;
    *length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

SocketAddress FromLinux(const sockaddr* address) {
  SocketAddress result;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    result.family = Family::kInet;
    result.portNetworkOrder = in->sin_port;
    std::memcpy(result.ip, &in->sin_addr, 4);
  } else if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    result.family = Family::kInet6;
    result.portNetworkOrder = in6->sin6_port;
    result.flowInfo = in6->sin6_flowinfo;
    std::memcpy(result.ip, &in6->sin6_addr, 16);
    result.scopeId = in6->sin6_scope_id;
  }
  return result;
}

int LinuxFlags(TransferFlags flags) {
  return (flags.peek ? MSG_PEEK : 0) | (flags.waitAll ? MSG_WAITALL : 0) | (flags.outOfBand ? MSG_OOB : 0);
}

int SetIntOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof(value)) == 0 ? 0 : LastError();
}

// Converts a resolver code to its Winsock twin.
int WinsockErrorFromResolver(int code) {
  switch (code) {
    case 0: return 0;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_MEMORY: return WSA_NOT_ENOUGH_MEMORY;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return WSAHOST_NOT_FOUND;
    case EAI_SYSTEM: return LastError();
    default: return WSANO_RECOVERY;
  }
}

struct AddrinfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

int CreateSocket(Family family, SocketType type, int* fd) {
  const int linuxType = (type == SocketType::kStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC;
  const int created = socket(LinuxFamily(family), linuxType, 0);
  if (created < 0) return LastError();
  int error = 0;
  // Windows lets a listener bind over connections in TIME_WAIT. Linux only does with SO_REUSEADDR,
  // which on Linux still refuses a second listener on the port: the SO_EXCLUSIVEADDRUSE behaviour.
  if (type == SocketType::kStream) error = SetIntOption(created, SOL_SOCKET, SO_REUSEADDR, 1);
  // Windows IPv6 sockets default to IPv6 only.
  if (error == 0 && family == Family::kInet6) error = SetIntOption(created, IPPROTO_IPV6, IPV6_V6ONLY, 1);
  if (error != 0) {
    close(created);
    return error;
  }
  *fd = created;
  return 0;
}

void CloseDescriptor(int fd) { close(fd); }

int Bind(int fd, const SocketAddress& address) {
  sockaddr_storage storage;
  socklen_t length = 0;
  if (!ToLinux(address, &storage, &length)) return WSAEAFNOSUPPORT;
  return bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0 ? 0 : LastError();
}

int Listen(int fd, int backlog) { return listen(fd, backlog) == 0 ? 0 : LastError(); }

int Accept(int fd, bool nonBlocking, SocketAddress* peer, int* acceptedFd) {
  for (;;) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    const int accepted = accept4(fd, reinterpret_cast<sockaddr*>(&storage), &length,
                                 SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0));
    if (accepted >= 0) {
      *peer = FromLinux(reinterpret_cast<sockaddr*>(&storage));
      *acceptedFd = accepted;
      return 0;
    }
    switch (errno) {
      case EINTR: continue;
      // A connection that failed before it was taken (Linux passes network errors of the new
      // connection, and a firewall's refusal, through accept); Windows reports it this way.
      case ECONNABORTED:
      case EPERM:
      case EPROTO:
      case ENOPROTOOPT:
      case EHOSTDOWN:
      case ENONET:
      case EHOSTUNREACH:
      case ENETUNREACH:
      case ENETDOWN: return WSAECONNRESET;
      default: return LastError();
    }
  }
}

int Connect(int fd, const SocketAddress& address) {
  sockaddr_storage storage;
  socklen_t length = 0;
  if (!ToLinux(address, &storage, &length)) return WSAEAFNOSUPPORT;
  if (connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) return 0;
  if (errno != EINTR) return LastError();
  // An interrupted connect goes on in the background; wait for its outcome as a blocking call would.
  pollfd item{fd, POLLOUT, 0};
  while (poll(&item, 1, -1) < 0 && errno == EINTR) {
  }
  int error = 0;
  socklen_t size = sizeof(error);
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
  return error == 0 ? 0 : WinsockErrorFromErrno(error);
}

int SendBytes(int fd, const void* data, std::size_t length, TransferFlags flags, const SocketAddress* to,
              std::size_t* sent) {
  sockaddr_storage storage;
  socklen_t toLength = 0;
  if (to != nullptr && !ToLinux(*to, &storage, &toLength)) return WSAEAFNOSUPPORT;
  for (;;) {
    // Windows has no SIGPIPE: a send to a closed peer is an error result, never a signal.
    const ssize_t result = sendto(fd, data, length, LinuxFlags(flags) | MSG_NOSIGNAL,
                                  to != nullptr ? reinterpret_cast<sockaddr*>(&storage) : nullptr, toLength);
    if (result >= 0) {
      *sent = static_cast<std::size_t>(result);
      return 0;
    }
    if (errno != EINTR) return LastError();
  }
}

int ReceiveBytes(int fd, void* data, std::size_t length, TransferFlags flags, SocketAddress* from,
                 std::size_t* received) {
  for (;;) {
    sockaddr_storage storage{};
    iovec piece{data, length};
    msghdr message{};
    message.msg_name = &storage;
    message.msg_namelen = sizeof(storage);
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    const ssize_t result = recvmsg(fd, &message, LinuxFlags(flags));
    if (result >= 0) {
      *received = static_cast<std::size_t>(result);
      if (from != nullptr) *from = FromLinux(reinterpret_cast<sockaddr*>(&storage));
      // Windows fails a datagram read that did not fit (the buffer keeps the first bytes).
      return (message.msg_flags & MSG_TRUNC) != 0 ? WSAEMSGSIZE : 0;
    }
    if (errno != EINTR) return LastError();
  }
}

int Shutdown(int fd, ShutdownHow how) {
  const int linuxHow = how == ShutdownHow::kReceive ? SHUT_RD : how == ShutdownHow::kSend ? SHUT_WR : SHUT_RDWR;
  return shutdown(fd, linuxHow) == 0 ? 0 : LastError();
}

int SetOption(int fd, Option option, std::uint32_t value) {
  const int flag = static_cast<int>(value);
  switch (option) {
    case Option::kKeepAlive: return SetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, flag != 0);
    case Option::kBroadcast: return SetIntOption(fd, SOL_SOCKET, SO_BROADCAST, flag != 0);
    case Option::kSendBuffer: return SetIntOption(fd, SOL_SOCKET, SO_SNDBUF, flag);
    case Option::kReceiveBuffer: return SetIntOption(fd, SOL_SOCKET, SO_RCVBUF, flag);
    case Option::kNoDelay: return SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, flag != 0);
    case Option::kV6Only: return SetIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, flag != 0);
    case Option::kSendTimeoutMs:
    case Option::kReceiveTimeoutMs: {
      timeval limit{static_cast<time_t>(value / 1000), static_cast<suseconds_t>((value % 1000) * 1000)};
      const int name = option == Option::kSendTimeoutMs ? SO_SNDTIMEO : SO_RCVTIMEO;
      return setsockopt(fd, SOL_SOCKET, name, &limit, sizeof(limit)) == 0 ? 0 : LastError();
    }
    case Option::kError:
    case Option::kType: break;
  }
  return WSAENOPROTOOPT;
}

int GetOption(int fd, Option option, std::uint32_t* value) {
  int level = SOL_SOCKET;
  int name = 0;
  switch (option) {
    case Option::kKeepAlive: name = SO_KEEPALIVE; break;
    case Option::kBroadcast: name = SO_BROADCAST; break;
    case Option::kSendBuffer: name = SO_SNDBUF; break;
    case Option::kReceiveBuffer: name = SO_RCVBUF; break;
    case Option::kError: name = SO_ERROR; break;
    case Option::kType: name = SO_TYPE; break;
    case Option::kNoDelay: level = IPPROTO_TCP; name = TCP_NODELAY; break;
    case Option::kV6Only: level = IPPROTO_IPV6; name = IPV6_V6ONLY; break;
    case Option::kSendTimeoutMs:
    case Option::kReceiveTimeoutMs: {
      timeval limit{};
      socklen_t size = sizeof(limit);
      if (getsockopt(fd, SOL_SOCKET, option == Option::kSendTimeoutMs ? SO_SNDTIMEO : SO_RCVTIMEO, &limit,
                     &size) != 0)
        return LastError();
      *value = static_cast<std::uint32_t>(limit.tv_sec * 1000 + limit.tv_usec / 1000);
      return 0;
    }
  }
  int result = 0;
  socklen_t size = sizeof(result);
  if (getsockopt(fd, level, name, &result, &size) != 0) return LastError();
  if (option == Option::kError && result != 0) result = WinsockErrorFromErrno(result);
  if (option == Option::kType) result = result == SOCK_STREAM ? 1 : 2;
  *value = static_cast<std::uint32_t>(result);
  return 0;
}

int SetNonBlocking(int fd, bool nonBlocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return LastError();
  const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, wanted) == 0 ? 0 : LastError();
}

int BytesAvailable(int fd, std::uint32_t* bytes) {
  int available = 0;
  if (ioctl(fd, FIONREAD, &available) != 0) return LastError();
  *bytes = static_cast<std::uint32_t>(available);
  return 0;
}

int LocalAddress(int fd, SocketAddress* address) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return LastError();
  *address = FromLinux(reinterpret_cast<sockaddr*>(&storage));
  return 0;
}

int PeerAddress(int fd, SocketAddress* address) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return LastError();
  *address = FromLinux(reinterpret_cast<sockaddr*>(&storage));
  return 0;
}

int Poll(std::vector<PollEntry>& entries, int timeoutMs, int* ready) {
  std::vector<pollfd> items(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    items[i].fd = entries[i].fd;
    items[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int result = 0;
  for (;;) {
    int wait = timeoutMs;
    if (timeoutMs > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    result = poll(items.data(), items.size(), wait);
    if (result >= 0) break;
    if (errno != EINTR) return LastError();
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].readable = (items[i].revents & POLLIN) != 0;
    entries[i].writable = (items[i].revents & POLLOUT) != 0;
    entries[i].error = (items[i].revents & POLLERR) != 0;
    entries[i].hangup = (items[i].revents & POLLHUP) != 0;
  }
  *ready = result;
  return 0;
}

int Resolve(const ResolveRequest& request, std::vector<ResolvedAddress>* results) {
  addrinfo hints{};
  hints.ai_family = LinuxFamily(request.family);
  hints.ai_socktype = request.socketType == 1 ? SOCK_STREAM : request.socketType == 2 ? SOCK_DGRAM : 0;
  hints.ai_protocol = request.protocol;
  hints.ai_flags = (request.passive ? AI_PASSIVE : 0) | (request.canonicalName ? AI_CANONNAME : 0) |
                   (request.numericHost ? AI_NUMERICHOST : 0) | (request.numericService ? AI_NUMERICSERV : 0) |
                   (request.all ? AI_ALL : 0) | (request.addressConfig ? AI_ADDRCONFIG : 0) |
                   (request.v4Mapped ? AI_V4MAPPED : 0);
  addrinfo* list = nullptr;
  const int code = getaddrinfo(request.node, request.service, &hints, &list);
  if (code != 0) return WinsockErrorFromResolver(code);
  std::unique_ptr<addrinfo, AddrinfoFree> owner(list);
  results->clear();
  for (const addrinfo* item = list; item != nullptr; item = item->ai_next) {
    if (item->ai_family != AF_INET && item->ai_family != AF_INET6) continue;
    if (item->ai_socktype != SOCK_STREAM && item->ai_socktype != SOCK_DGRAM) continue;
    ResolvedAddress resolved;
    resolved.type = item->ai_socktype == SOCK_STREAM ? SocketType::kStream : SocketType::kDatagram;
    resolved.protocol = item->ai_protocol;
    resolved.address = FromLinux(item->ai_addr);
    if (item->ai_canonname != nullptr) resolved.canonicalName = item->ai_canonname;
    results->push_back(resolved);
  }
  return results->empty() ? WSAHOST_NOT_FOUND : 0;
}

int NameOf(const SocketAddress& address, NameRequest flags, std::string* host, std::string* service) {
  sockaddr_storage storage;
  socklen_t length = 0;
  if (!ToLinux(address, &storage, &length)) return WSAEAFNOSUPPORT;
  char hostText[NI_MAXHOST] = {};
  char serviceText[NI_MAXSERV] = {};
  const int linuxFlags = (flags.noFqdn ? NI_NOFQDN : 0) | (flags.numericHost ? NI_NUMERICHOST : 0) |
                         (flags.nameRequired ? NI_NAMEREQD : 0) | (flags.numericService ? NI_NUMERICSERV : 0) |
                         (flags.datagram ? NI_DGRAM : 0);
  const int code = getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host ? hostText : nullptr,
                               host ? sizeof(hostText) : 0, service ? serviceText : nullptr,
                               service ? sizeof(serviceText) : 0, linuxFlags);
  if (code != 0) return WinsockErrorFromResolver(code);
  if (host != nullptr) *host = hostText;
  if (service != nullptr) *service = serviceText;
  return 0;
}

int AddressFromText(Family family, const char* text, std::uint8_t* bytes) {
  return inet_pton(LinuxFamily(family), text, bytes) == 1 ? 1 : 0;
}

std::string AddressToText(Family family, const std::uint8_t* bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  return inet_ntop(LinuxFamily(family), bytes, text, sizeof(text)) != nullptr ? text : "";
}

}  // namespace ws2_32_backend
