// The Windows-facing Winsock functions: argument and socket checks, the documented result codes,
// and the Windows behaviours listed in winsock2.h.
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/kernel32/errhandlingapi.h"
#include "platform/ws2_32/socket_address.h"
#include "platform/ws2_32/send_fault_seam.h"
#include "platform/ws2_32/socket_table.h"
#include "platform/ws2_32/winsock2.h"

namespace {

using ws2_32::SocketEntry;
using ws2_32::SocketRef;
namespace backend = ws2_32_backend;

int Fail(int code) {
  WSASetLastError(code);
  return SOCKET_ERROR;
}

// The code a failed call on the socket reports, as Windows words it.
int CallError(const SocketEntry& entry, int code) {
  if (entry.closed) return WSAEINTR;  // closed by another thread while the call ran
  if (code == WSAEWOULDBLOCK && !entry.nonBlocking) return WSAETIMEDOUT;  // SO_RCVTIMEO or SO_SNDTIMEO ran out
  return code;
}

bool ParseFlags(int flags, backend::TransferFlags* parsed) {
  if ((flags & ~(MSG_OOB | MSG_PEEK | MSG_WAITALL)) != 0) return false;
  parsed->outOfBand = (flags & MSG_OOB) != 0;
  parsed->peek = (flags & MSG_PEEK) != 0;
  parsed->waitAll = (flags & MSG_WAITALL) != 0;
  return true;
}

struct OptionName {
  int level;
  int name;
  backend::Option option;
};
constexpr OptionName kOptions[] = {
    {SOL_SOCKET, SO_KEEPALIVE, backend::Option::kKeepAlive},
    {SOL_SOCKET, SO_BROADCAST, backend::Option::kBroadcast},
    {SOL_SOCKET, SO_SNDBUF, backend::Option::kSendBuffer},
    {SOL_SOCKET, SO_RCVBUF, backend::Option::kReceiveBuffer},
    {SOL_SOCKET, SO_SNDTIMEO, backend::Option::kSendTimeoutMs},
    {SOL_SOCKET, SO_RCVTIMEO, backend::Option::kReceiveTimeoutMs},
    {SOL_SOCKET, SO_ERROR, backend::Option::kError},
    {SOL_SOCKET, SO_TYPE, backend::Option::kType},
    {IPPROTO_TCP, TCP_NODELAY, backend::Option::kNoDelay},
    {IPPROTO_IPV6, IPV6_V6ONLY, backend::Option::kV6Only},
};

const OptionName* FindOption(int level, int name) {
  for (const OptionName& option : kOptions) {
    if (option.level == level && option.name == name) return &option;
  }
  return nullptr;
}

int Transfer(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  SocketRef entry(s);
  if (!entry) return SOCKET_ERROR;
  backend::TransferFlags parsed;
  if (!ParseFlags(flags, &parsed)) return Fail(WSAEOPNOTSUPP);
  if (len < 0 || (buf == nullptr && len > 0)) return Fail(WSAEFAULT);
  if (from != nullptr && (fromlen == nullptr || *fromlen < static_cast<int>(sizeof(sockaddr_in)))) {
    return Fail(WSAEFAULT);
  }
  if (entry->type == SOCK_DGRAM && !entry->named) return Fail(WSAEINVAL);  // never bound
  backend::SocketAddress peer;
  std::size_t received = 0;
  const int error = backend::ReceiveBytes(entry->fd, buf, static_cast<std::size_t>(len), parsed,
                                          from != nullptr ? &peer : nullptr, &received);
  if (from != nullptr && entry->type == SOCK_DGRAM && (error == 0 || error == WSAEMSGSIZE)) {
    if (ws2_32::AddressToWindows(peer, from, fromlen) != 0) return Fail(WSAEFAULT);
  }
  if (entry->closed) return Fail(WSAEINTR);  // the wake-up of a close looks like an orderly end
  if (error != 0) return Fail(CallError(*entry, error));
  return static_cast<int>(received);
}

int SendThrough(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
  SocketRef entry(s);
  if (!entry) return SOCKET_ERROR;
  backend::TransferFlags parsed;
  if (!ParseFlags(flags & ~MSG_PEEK, &parsed) || (flags & MSG_PEEK) != 0) return Fail(WSAEOPNOTSUPP);
  if (len < 0 || (buf == nullptr && len > 0)) return Fail(WSAEFAULT);
  backend::SocketAddress target;
  const bool addressed = to != nullptr && entry->type == SOCK_DGRAM;  // a stream socket ignores `to`
  if (addressed) {
    const int error = ws2_32::AddressFromWindows(to, tolen, &target);
    if (error != 0) return Fail(error);
  }
  if (const int fault = ws2_32_seam::TakeSendFault(s)) return Fail(fault);
  if (entry->type == SOCK_DGRAM && ws2_32_seam::DropSend(s, static_cast<std::size_t>(len))) return len;
  std::size_t sent = 0;
  int error = backend::SendBytes(entry->fd, buf, static_cast<std::size_t>(len), parsed,
                                 addressed ? &target : nullptr, &sent);
  if (error == WSAECONNRESET && entry->sendShutdown) error = WSAESHUTDOWN;
  if (error != 0) return Fail(CallError(*entry, error));
  if (ws2_32_seam::ObservingSends()) ws2_32_seam::ObserveSend(s, std::string_view(buf, sent));
  entry->named = true;  // a first sendto binds the socket implicitly
  return static_cast<int>(sent);
}

}  // namespace

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  if (LOBYTE(wVersionRequested) == 0) return WSAVERNOTSUPPORTED;
  if (lpWSAData == nullptr) return WSAEFAULT;
  constexpr WORD kHighest = MAKEWORD(2, 2);
  const bool above = LOBYTE(wVersionRequested) > 2 || (LOBYTE(wVersionRequested) == 2 && HIBYTE(wVersionRequested) > 2);
  std::memset(lpWSAData, 0, sizeof(*lpWSAData));
  lpWSAData->wVersion = above ? kHighest : wVersionRequested;
  lpWSAData->wHighVersion = kHighest;
  std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  ++ws2_32::StartupCount();
  return 0;
}

int WSACleanup() {
  int count = ws2_32::StartupCount().load();
  while (count > 0 && !ws2_32::StartupCount().compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) return Fail(WSANOTINITIALISED);
  return 0;
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int iError) { SetLastError(static_cast<DWORD>(iError)); }

SOCKET socket(int af, int type, int protocol) {
  if (ws2_32::StartupCount().load() <= 0) {
    WSASetLastError(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  const auto family = ws2_32::BackendFamily(af);
  int error = 0;
  if (family == backend::Family::kUnspecified) error = WSAEAFNOSUPPORT;
  else if (type != SOCK_STREAM && type != SOCK_DGRAM) error = WSAESOCKTNOSUPPORT;
  else if (protocol != 0 && protocol != (type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP)) error = WSAEPROTONOSUPPORT;
  int fd = -1;
  if (error == 0) {
    error = backend::CreateSocket(family, type == SOCK_STREAM ? backend::SocketType::kStream
                                                              : backend::SocketType::kDatagram, &fd);
  }
  if (error != 0) {
    WSASetLastError(error);
    return INVALID_SOCKET;
  }
  return ws2_32::InsertSocket(std::make_shared<SocketEntry>(fd, af, type));
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
  SocketRef entry(s);
  if (!entry) return SOCKET_ERROR;
  backend::SocketAddress address;
  int error = ws2_32::AddressFromWindows(name, namelen, &address);
  if (error == 0 && ws2_32::WindowsFamily(address.family) != entry->family) error = WSAEFAULT;
  if (error == 0) error = backend::Bind(entry->fd, address);
  if (error != 0) return Fail(error);
  entry->named = true;
  return 0;
}

int listen(SOCKET s, int backlog) {
  SocketRef entry(s);
  if (!entry) return SOCKET_ERROR;
  if (entry->type != SOCK_STREAM) return Fail(WSAEOPNOTSUPP);
  if (!entry->named) return Fail(WSAEINVAL);
  const int error = backend::Listen(entry->fd, backlog < 0 ? 0 : backlog);
  return error == 0 ? 0 : Fail(error);
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
  SocketRef entry(s);
  if (!entry) return INVALID_SOCKET;
  if (addr != nullptr && (addrlen == nullptr || *addrlen < ws2_32::AddressLength(ws2_32::BackendFamily(entry->family)))) {
    WSASetLastError(WSAEFAULT);
    return INVALID_SOCKET;
  }
  backend::SocketAddress peer;
  int fd = -1;
  const bool nonBlocking = entry->nonBlocking;
  const int error = backend::Accept(entry->fd, nonBlocking, &peer, &fd);
  if (error != 0) {
    WSASetLastError(CallError(*entry, error));
    return INVALID_SOCKET;
  }
  if (addr != nullptr) ws2_32::AddressToWindows(peer, addr, addrlen);
  auto accepted = std::make_shared<SocketEntry>(fd, entry->family, SOCK_STREAM);
  accepted->nonBlocking = nonBlocking;
  accepted->named = true;
  return ws2_32::InsertSocket(std::move(accepted));
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
  SocketRef entry(s);
  if (!entry) return SOCKET_ERROR;
  backend::SocketAddress address;
  int error = ws2_32::AddressFromWindows(name, namelen, &address);
  if (error == 0) error = backend::Connect(entry->fd, address);
  if (error == 0 || (error == WSAEWOULDBLOCK && entry->nonBlocking)) entry->named = true;
  if (error != 0) return Fail(entry->nonBlocking ? error : CallError(*entry, error));
  return 0;
}

int recv(SOCKET s, char* buf, int len, int flags) { return Transfer(s, buf, len, flags, nullptr, nullptr); }

int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  return Transfer(s, buf, len, flags, from, fromlen);
}

int send(SOCKET s, const char* buf, int len, int flags) { return SendThrough(s, buf, len, flags, nullptr, 0); }

int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
  return SendThrough(s, buf, len, flags, to, tolen);
}

int shutdown(SOCKET s, int how) {
  SocketRef entry(s);
  if (!entry) return SOCKET_ERROR;
  if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH) return Fail(WSAEINVAL);
  const auto backendHow = how == SD_RECEIVE ? backend::ShutdownHow::kReceive
                          : how == SD_SEND  ? backend::ShutdownHow::kSend
                                            : backend::ShutdownHow::kBoth;
  // Marked before the kernel call: the shutdown wakes a send blocked in another thread, which must
  // then see why it failed (WSAESHUTDOWN, not a reset).
  const bool wasShutdown = entry->sendShutdown.load();
  if (how != SD_RECEIVE) entry->sendShutdown = true;
  const int error = backend::Shutdown(entry->fd, backendHow);
  if (error != 0) {
    entry->sendShutdown = wasShutdown;
    return Fail(error);
  }
  return 0;
}

int closesocket(SOCKET s) { return ws2_32::RemoveSocket(s) ? 0 : SOCKET_ERROR; }

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  SocketRef entry(s);
  if (!entry) return SOCKET_ERROR;
  if (optval == nullptr || optlen < static_cast<int>(sizeof(DWORD))) return Fail(WSAEFAULT);
  DWORD value = 0;
  std::memcpy(&value, optval, sizeof(value));
  if (level == SOL_SOCKET && optname == SO_EXCLUSIVEADDRUSE) {
    // TCP ports are always exclusive here (see CreateSocket); the setting is only remembered.
    entry->exclusiveAddressUse = value != 0;
    return 0;
  }
  const OptionName* option = FindOption(level, optname);
  if (option == nullptr || option->option == backend::Option::kError || option->option == backend::Option::kType) {
    return Fail(WSAENOPROTOOPT);
  }
  const int error = backend::SetOption(entry->fd, option->option, value);
  return error == 0 ? 0 : Fail(error);
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
  SocketRef entry(s);
  if (!entry) return SOCKET_ERROR;
  if (optval == nullptr || optlen == nullptr || *optlen < static_cast<int>(sizeof(DWORD))) return Fail(WSAEFAULT);
  std::uint32_t value = 0;
  if (level == SOL_SOCKET && optname == SO_EXCLUSIVEADDRUSE) {
    value = entry->exclusiveAddressUse ? 1 : 0;
  } else {
    const OptionName* option = FindOption(level, optname);
    if (option == nullptr) return Fail(WSAENOPROTOOPT);
    const int error = backend::GetOption(entry->fd, option->option, &value);
    if (error != 0) return Fail(error);
  }
  std::memcpy(optval, &value, sizeof(value));
  *optlen = sizeof(value);
  return 0;
}

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
  SocketRef entry(s);
  if (!entry) return SOCKET_ERROR;
  if (!entry->named) return Fail(WSAEINVAL);
  backend::SocketAddress address;
  int error = backend::LocalAddress(entry->fd, &address);
  if (error == 0) error = ws2_32::AddressToWindows(address, name, namelen);
  return error == 0 ? 0 : Fail(error);
}

int getpeername(SOCKET s, sockaddr* name, int* namelen) {
  SocketRef entry(s);
  if (!entry) return SOCKET_ERROR;
  backend::SocketAddress address;
  int error = backend::PeerAddress(entry->fd, &address);
  if (error == 0) error = ws2_32::AddressToWindows(address, name, namelen);
  return error == 0 ? 0 : Fail(error);
}

int ioctlsocket(SOCKET s, LONG cmd, ULONG* argp) {
  SocketRef entry(s);
  if (!entry) return SOCKET_ERROR;
  if (argp == nullptr) return Fail(WSAEFAULT);
  if (cmd == FIONBIO) {
    const int error = backend::SetNonBlocking(entry->fd, *argp != 0);
    if (error != 0) return Fail(error);
    entry->nonBlocking = *argp != 0;
    return 0;
  }
  if (cmd == FIONREAD) {
    std::uint32_t bytes = 0;
    const int error = backend::BytesAvailable(entry->fd, &bytes);
    if (error != 0) return Fail(error);
    *argp = bytes;
    return 0;
  }
  return Fail(WSAEINVAL);
}

int WSAPoll(LPWSAPOLLFD fdArray, ULONG fds, INT timeout) {
  if (fdArray == nullptr && fds > 0) return Fail(WSAEFAULT);
  constexpr SHORT kAllowed = POLLRDNORM | POLLRDBAND | POLLPRI | POLLWRNORM | POLLWRBAND;
  std::vector<std::unique_ptr<SocketRef>> refs;
  std::vector<backend::PollEntry> entries;
  std::vector<ULONG> slots;  // fdArray index of each polled entry
  int invalid = 0;
  for (ULONG i = 0; i < fds; ++i) {
    WSAPOLLFD& item = fdArray[i];
    item.revents = 0;
    if ((item.events & ~kAllowed) != 0) return Fail(WSAEINVAL);
    if (item.fd == INVALID_SOCKET) continue;
    auto ref = std::make_unique<SocketRef>(item.fd);
    if (!*ref) {
      item.revents = POLLNVAL;
      ++invalid;
      continue;
    }
    backend::PollEntry entry;
    entry.fd = (*ref)->fd;
    entry.wantRead = (item.events & (POLLRDNORM | POLLRDBAND | POLLPRI)) != 0;
    entry.wantWrite = (item.events & (POLLWRNORM | POLLWRBAND)) != 0;
    entries.push_back(entry);
    slots.push_back(i);
    refs.push_back(std::move(ref));
  }
  int ready = 0;
  const int error = backend::Poll(entries, invalid > 0 ? 0 : timeout, &ready);
  if (error != 0) return Fail(error);
  int count = invalid;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    WSAPOLLFD& item = fdArray[slots[i]];
    SHORT events = 0;
    if (entries[i].readable) events |= static_cast<SHORT>(item.events & (POLLRDNORM | POLLRDBAND));
    if (entries[i].writable) events |= static_cast<SHORT>(item.events & (POLLWRNORM | POLLWRBAND));
    if (entries[i].error) events |= POLLERR;
    if (entries[i].hangup) events |= POLLHUP;
    if ((*refs[i])->closed) events |= POLLNVAL;
    item.revents = events;
    if (events != 0) ++count;
  }
  return count;
}
