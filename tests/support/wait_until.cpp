/*
 * Polls a condition against a deadline and reduces shell commands to success or failure.
 */
#include "tests/support/wait_until.h"

#include <cstdlib>
#include <thread>

namespace brindle::test {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Asked once more, so a condition met during the last sleep still counts.
  return condition();
}

bool Succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace brindle::test
