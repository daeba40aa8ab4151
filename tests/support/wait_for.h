// Bounded waits of the tests: polls until the condition holds or the limit passes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace brindle::test {

inline bool WaitFor(const std::function<bool()>& done, int limitMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace brindle::test
