/*
 * Accepts connections on a thread of its own, reads once from each and closes it with a reset.
 * They are served one at a time, so a client that sends nothing holds up the next.
 */
#include "tests/support/resetting_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brindle::test {

ResettingListener::ResettingListener(int port) {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  listening_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(socket_, 8) == 0;
  // Started last, when socket_ is set; if listening failed, accept fails too and the thread ends
  // at once.
  thread_ = std::thread([this] {
    for (;;) {
      const int connection = ::accept(socket_, nullptr, nullptr);
      if (connection < 0) return;
      char request[4096];
      (void)!::read(connection, request, sizeof request);
      // A zero linger time makes close send RST.
      const linger abort{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      ::close(connection);
    }
  });
}

ResettingListener::~ResettingListener() {
  ::shutdown(socket_, SHUT_RDWR);
  // The shutdown makes the blocked accept return. The socket is closed only after the join, so the
  // thread never uses a closed descriptor.
  thread_.join();
  ::close(socket_);
}

}  // namespace brindle::test
