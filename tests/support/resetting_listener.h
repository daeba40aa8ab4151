// A TCP listener on 127.0.0.1 that resets each connection once its request arrived (an RST, not
// a close), for clients that must tell a reset from a refused or silent peer.
#pragma once

#include <thread>

namespace brindle::test {

class ResettingListener {
 public:
  explicit ResettingListener(int port);
  ~ResettingListener();
  ResettingListener(const ResettingListener&) = delete;
  ResettingListener& operator=(const ResettingListener&) = delete;
  bool listening() const { return listening_; }

 private:
  int socket_ = -1;
  bool listening_ = false;
  std::thread thread_;
};

}  // namespace brindle::test
