#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/kernel32/winbase_power.h"
#include "platform/x11/x_connection.h"

namespace {

constexpr EXECUTION_STATE kKnownFlags = ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED | ES_AWAYMODE_REQUIRED | ES_CONTINUOUS;
// Well below the shortest screen-saver time-out X allows to be configured in practice (60 s).
constexpr std::chrono::seconds kResetInterval{20};

// Resets the console display's idle timer, as user activity would; nothing without a display.
void ResetScreenSaver() {
  const std::string name = x11::ConsoleDisplayName();
  if (name.empty()) return;
  x11::Display* display = x11::SharedDisplay(name);
  if (display == nullptr) return;
  x11::SharedDisplayLock lock(display);
  XResetScreenSaver(display);
  XFlush(display);
}

class ScreenSaverKeeper {
 public:
  void SetWanted(bool wanted) {
    std::lock_guard lock(mutex_);
    wanted_ = wanted;
    if (wanted && !worker_.joinable()) {
      worker_ = std::thread([this] { Run(); });
      worker_.detach();  // lives as long as the process; idles while not wanted
    }
    changed_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return wanted_; });
      lock.unlock();
      ResetScreenSaver();
      lock.lock();
      changed_.wait_for(lock, kResetInterval);
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool wanted_ = false;
  std::thread worker_;
};

std::mutex stateMutex;
EXECUTION_STATE currentState = ES_CONTINUOUS;

ScreenSaverKeeper& Keeper() {
  static ScreenSaverKeeper* keeper = new ScreenSaverKeeper();  // never destroyed: its worker may outlive exit
  return *keeper;
}

}  // namespace

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE esFlags) {
  if ((esFlags & ~kKnownFlags) != 0) return 0;
  EXECUTION_STATE previous;
  {
    std::lock_guard lock(stateMutex);
    previous = currentState;
    // Without ES_CONTINUOUS the request only resets the idle timers once.
    if ((esFlags & ES_CONTINUOUS) != 0) currentState = esFlags;
  }
  if ((esFlags & ES_CONTINUOUS) != 0) {
    Keeper().SetWanted((esFlags & ES_DISPLAY_REQUIRED) != 0);
  } else if ((esFlags & (ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED)) != 0) {
    ResetScreenSaver();
  }
  return previous;
}
