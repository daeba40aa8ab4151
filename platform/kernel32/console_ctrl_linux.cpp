#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/kernel32/consoleapi.h"
#include "platform/kernel32/errhandlingapi.h"

namespace {

// Never destroyed: the dispatcher thread may read them while the process exits.
std::mutex& HandlersLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<PHANDLER_ROUTINE>& Handlers() {
  static auto* handlers = new std::vector<PHANDLER_ROUTINE>;
  return *handlers;
}

std::atomic<bool> ignoreCtrlC{false};
int signalPipe[2] = {-1, -1};

// A signal handler may do almost nothing: it hands the signal to the dispatcher through a pipe.
void OnSignal(int signalNumber) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signalNumber);
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

DWORD ControlEventOf(int signalNumber) { return signalNumber == SIGINT ? CTRL_C_EVENT : CTRL_SHUTDOWN_EVENT; }

// No handler took the event: the process ends as it would have without any.
void EndAsTheSignalWould(int signalNumber) {
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void DispatchControlEvents() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = read(signalPipe[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    const int signalNumber = byte;
    if (signalNumber == SIGINT && ignoreCtrlC) continue;
    std::vector<PHANDLER_ROUTINE> handlers;
    {
      std::lock_guard lock(HandlersLock());
      handlers = Handlers();
    }
    bool handled = false;
    for (auto handler = handlers.rbegin(); handler != handlers.rend() && !handled; ++handler) {
      handled = (*handler)(ControlEventOf(signalNumber)) != FALSE;
    }
    if (!handled) EndAsTheSignalWould(signalNumber);
  }
}

bool StartDispatcher() {
  if (pipe2(signalPipe, O_CLOEXEC) != 0) return false;
  std::thread(DispatchControlEvents).detach();
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

bool DispatcherRuns() {
  static const bool started = StartDispatcher();
  return started;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add) {
  if (!DispatcherRuns()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (HandlerRoutine == nullptr) {
    ignoreCtrlC = Add != FALSE;
    return TRUE;
  }
  std::lock_guard lock(HandlersLock());
  auto& handlers = Handlers();
  if (Add) {
    handlers.push_back(HandlerRoutine);
    return TRUE;
  }
  for (auto handler = handlers.rbegin(); handler != handlers.rend(); ++handler) {
    if (*handler == HandlerRoutine) {
      handlers.erase(std::next(handler).base());
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
