#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/kernel32/winbase_power.h"

namespace {

constexpr EXECUTION_STATE kKnownFlags = ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED | ES_AWAYMODE_REQUIRED | ES_CONTINUOUS;
// Well below the shortest screen-saver time-out X allows to be configured in practice (60 s).
constexpr std::chrono::seconds kResetInterval{20};

// libX11 is loaded only when a display is wanted, so hosts without one never need it.
class ScreenSaverKeeper {
 public:
  void SetWanted(bool wanted) {
    std::lock_guard lock(mutex_);
    wanted_ = wanted;
    if (wanted && !worker_.joinable() && std::getenv("DISPLAY") != nullptr) {
      worker_ = std::thread([this] { Run(); });
      worker_.detach();  // lives as long as the process; idles while not wanted
    }
    changed_.notify_all();
  }

 private:
  using OpenDisplayFn = void* (*)(const char*);
  using DisplayFn = int (*)(void*);

  void Run() {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    auto openDisplay = reinterpret_cast<OpenDisplayFn>(dlsym(library, "XOpenDisplay"));
    auto reset = reinterpret_cast<DisplayFn>(dlsym(library, "XResetScreenSaver"));
    auto flush = reinterpret_cast<DisplayFn>(dlsym(library, "XFlush"));
    void* display = (openDisplay && reset && flush) ? openDisplay(nullptr) : nullptr;
    if (display == nullptr) return;
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return wanted_; });
      reset(display);
      flush(display);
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
  }
  return previous;
}
