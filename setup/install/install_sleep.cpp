/*
 * Pauses the calling thread through Sleep, or through a replacement function kept in one slot
 * behind a mutex.
 */
#include "setup/install/install_sleep.h"

#include <mutex>
#include <utility>

#include "platform/windows.h"

namespace brindle {

namespace {
std::mutex sleepLock;
std::function<void(std::uint32_t)>& Replacement() {
  static std::function<void(std::uint32_t)> sleep;
  return sleep;
}
}  // namespace

void InstallSleep(std::uint32_t milliseconds) {
  std::function<void(std::uint32_t)> sleep;
  {
    // The function is copied under the lock and called outside it, so a long pause never blocks
    // SetInstallSleepForTesting.
    std::lock_guard guard(sleepLock);
    sleep = Replacement();
  }
  if (sleep) {
    sleep(milliseconds);
  } else {
    Sleep(milliseconds);
  }
}

void SetInstallSleepForTesting(std::function<void(std::uint32_t)> sleep) {
  std::lock_guard guard(sleepLock);
  Replacement() = std::move(sleep);
}

}  // namespace brindle
