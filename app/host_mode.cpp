#include "app/host_mode.h"

#include <string>
#include <thread>

#include "app/mode_entries.h"
#include "app/process_stop.h"
#include "host/run_host.h"

namespace brindle {

void ServiceStopWatchThread(HANDLE stopEvent) {
  if (stopEvent == nullptr) return;
  WaitForSingleObject(stopEvent, INFINITE);
  RequestProcessStop();
  CloseHandle(stopEvent);
}

namespace {

// Ctrl+C in a terminal, or the system asking the process to end: the host stops in its own
// order, as the service's stop event makes it.
BOOL StopOnConsoleControl(DWORD) {
  RequestProcessStop();
  return TRUE;
}

}  // namespace

int RunHostMode() {
  // First, so that a stop asked for while the host starts is not lost to the default action.
  SetConsoleCtrlHandler(StopOnConsoleControl, TRUE);
  HANDLE hostMutex = CreateMutexW(nullptr, FALSE, u"Global\\Brindle.Host");
  if (hostMutex == nullptr) return 1;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another host already runs on this machine.
    CloseHandle(hostMutex);
    return 0;
  }
  // The event exists only when the service created it.
  HANDLE stopEvent = OpenEventW(SYNCHRONIZE, FALSE, u"Global\\Brindle.ServiceStop");
  std::thread watcher(ServiceStopWatchThread, stopEvent);

  RoInitialize(RO_INIT_MULTITHREADED);
  std::string error;
  int exitCode = 0;
  if (!RunHost(ProcessStopFlag, &error)) {
    OutputDebugStringA(error.c_str());
    exitCode = 1;
  }
  RoUninitialize();
  RequestProcessStop();
  // The watcher may stay blocked on the service's event for as long as the process lives.
  watcher.detach();
  CloseHandle(hostMutex);
  return exitCode;
}

}  // namespace brindle
