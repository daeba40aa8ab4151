// The process's sockets: each SOCKET value names an entry that owns one Linux descriptor. Values
// are never reused. A call holds a `SocketRef` for its whole duration; closesocket removes the
// entry at once, wakes the calls still running on it, and the descriptor is released when the
// last of them returns, so a blocked call can never end up on a newer socket's descriptor.
#pragma once

#include <atomic>
#include <memory>

#include "platform/ws2_32/winsock2.h"

namespace ws2_32 {

struct SocketEntry {
  SocketEntry(int fdIn, int familyIn, int typeIn) : fd(fdIn), family(familyIn), type(typeIn) {}
  ~SocketEntry();
  SocketEntry(const SocketEntry&) = delete;
  SocketEntry& operator=(const SocketEntry&) = delete;

  const int fd;
  const int family;  // AF_INET or AF_INET6
  const int type;    // SOCK_STREAM or SOCK_DGRAM
  std::atomic<bool> nonBlocking{false};
  std::atomic<bool> closed{false};      // closesocket ran while a call was in progress
  std::atomic<bool> sendShutdown{false};
  std::atomic<bool> named{false};       // bound, connected, accepted or used by sendto
  std::atomic<bool> exclusiveAddressUse{false};
  std::atomic<int> callsInProgress{0};
};

SOCKET InsertSocket(std::shared_ptr<SocketEntry> entry);
// False (with WSAENOTSOCK set) when the value names no open socket.
bool RemoveSocket(SOCKET s);

// One call's hold on a socket; empty (with WSAENOTSOCK set) for an unknown value.
class SocketRef {
 public:
  explicit SocketRef(SOCKET s);
  ~SocketRef();
  SocketRef(const SocketRef&) = delete;
  SocketRef& operator=(const SocketRef&) = delete;
  explicit operator bool() const { return entry_ != nullptr; }
  SocketEntry* operator->() const { return entry_.get(); }
  SocketEntry& operator*() const { return *entry_; }

 private:
  std::shared_ptr<SocketEntry> entry_;
};

// Number of WSAStartup calls not yet matched by WSACleanup.
std::atomic<int>& StartupCount();

}  // namespace ws2_32
