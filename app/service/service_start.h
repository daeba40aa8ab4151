// Starting the Windows service from the tray and the command line, and the questions other
// modes ask about it.
#pragma once

#include <atomic>
#include <string>

#include "platform/windows.h"
#include "platform/advapi32/winsvc.h"

namespace brindle {

struct ServiceStartResult {
  // 0 nothing to start (not installed or disabled), 1 already running, 2 started now,
  // 3 the start lock was not obtained in time, 4 cancelled, 5 failed (message says why).
  int code = 0;
  std::string message;
};

// Starts the service when it is installed and stopped; with allowElevation a process that may
// not start it asks for administrator approval ("--request-start-service"). `stop` may be null.
ServiceStartResult EnsureServiceRunning(bool allowElevation, const std::atomic<bool>* stop);
// The service is the host of this machine: running or starting, or installed and not disabled.
bool IsServiceEnabled();
bool QueryServiceState(SC_HANDLE service, SERVICE_STATUS_PROCESS& status);
bool IsServiceDisabled(SC_HANDLE service);
bool IsStopRequested(const std::atomic<bool>* stop);

// A mutex this scope may own; released at the end only when owned.
struct ScopedMutexOwner {
  ScopedMutexOwner() = default;
  ScopedMutexOwner(const ScopedMutexOwner&) = delete;
  ScopedMutexOwner& operator=(const ScopedMutexOwner&) = delete;
  ~ScopedMutexOwner();
  HANDLE mutex = nullptr;
  bool owned = false;
};

// The waits poll every 100 ms on GetTickCount64: up to 5 s while STOP_PENDING, up to 10 s
// until RUNNING (false at STOPPED), up to 25 s for the mutex.
bool WaitWhileStopPending(SC_HANDLE service, const std::atomic<bool>* stop, DWORD& state);
bool WaitUntilServiceRunning(SC_HANDLE service, const std::atomic<bool>* stop, DWORD* state);
bool WaitForMutexOrStop(ScopedMutexOwner& owner, HANDLE mutex, const std::atomic<bool>* stop);

}  // namespace brindle
