// A hostile sender for the network loop's tests and benchmarks: threads that send one datagram to
// a loopback port, as fast as they can or at a given rate, until stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "rtc/ice/stun_message.h"
#include "rtc/rtc_session.h"
#include "tests/rtc/loopback_send.h"
#include "tests/support/loopback_udp.h"

namespace brindle::rtc_test {

// A Binding request to the session with the right USERNAME, padded to `total` bytes before its
// MESSAGE-INTEGRITY, which is wrong: the session spends an HMAC over all of it, then drops it.
inline std::vector<std::uint8_t> ForgedCheck(const RtcSession* s, std::size_t total) {
  const std::uint8_t transaction[kStunTransactionIdBytes] = {0xF1, 0x00, 0xD0};
  std::uint8_t request[640];
  const int n = StunBuildBindingRequest(s->ice.localUfrag, "Xy12", "not-the-password-of-ice!", 1, transaction,
                                        request, sizeof(request));
  if (n <= 0) return {};
  const std::size_t usernameEnd = 24 + ((static_cast<std::size_t>(request[22]) << 8 | request[23]) + 3) / 4 * 4;
  const std::size_t padding = (total - static_cast<std::size_t>(n) - 4) / 4 * 4;
  std::vector<std::uint8_t> out(request, request + usernameEnd);
  out.insert(out.end(), {0x80, 0x30, static_cast<std::uint8_t>(padding >> 8), static_cast<std::uint8_t>(padding)});
  out.resize(out.size() + padding, 0);
  out.insert(out.end(), request + usernameEnd, request + n);
  const std::size_t length = out.size() - 20;
  out[2] = static_cast<std::uint8_t>(length >> 8);
  out[3] = static_cast<std::uint8_t>(length);
  return out;
}

class DatagramFlood {
 public:
  // perSecond 0: as fast as the threads can send; else that many datagrams a second in all, sent
  // in bursts every millisecond.
  DatagramFlood(std::uint16_t port, std::vector<std::uint8_t> datagram, int threads, std::uint64_t perSecond = 0)
      : datagram_(std::move(datagram)) {
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, port, perThreadMs = perSecond / 1000 / static_cast<std::uint64_t>(threads)] {
        SOCKET s = brindle::test::OpenLoopbackUdp(nullptr, true);
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t ms = 1; !stop_.load(std::memory_order_relaxed); ++ms) {
          const std::uint64_t burst = perThreadMs ? perThreadMs : 64;
          for (std::uint64_t k = 0; k < burst; ++k) SendToLoopback(s, port, datagram_.data(), datagram_.size());
          sent_.fetch_add(burst, std::memory_order_relaxed);
          if (perThreadMs) std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
        }
        closesocket(s);
      });
    }
  }
  ~DatagramFlood() { Stop(); }
  DatagramFlood(const DatagramFlood&) = delete;
  DatagramFlood& operator=(const DatagramFlood&) = delete;

  void Stop() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  std::uint64_t sent() const { return sent_.load(); }

 private:
  std::vector<std::uint8_t> datagram_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::vector<std::thread> threads_;
};

}  // namespace brindle::rtc_test
