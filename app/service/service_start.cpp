/*
 * Brings the installed service to RUNNING and reports the outcome as a code with an optional
 * message. EnsureServiceRunning opens the service with the most rights it can get, answers at once
 * when it runs or is disabled, and otherwise takes a session-wide mutex and reads the state again
 * before acting. From there it waits out a pending change, starts the service itself or through an
 * elevated child, and polls until it runs. The same cancel flag is passed down to each wait. The
 * state and config queries are also usable alone, and IsServiceEnabled changes nothing.
 */
#include "app/service/service_start.h"

#include <vector>

#include "foundation/path.h"
#include "foundation/scoped_handle.h"
#include "foundation/system/scoped_service_handle.h"
#include "foundation/system/service_queries.h"

namespace brindle {
namespace {

constexpr ULONGLONG kStopPendingWaitMs = 5000;
constexpr ULONGLONG kRunningWaitMs = 10000;
// Longer than the polled waits a lock holder can add up: 10 s for a pending start that ends in
// STOPPED, then 10 s for its own start, 20 s in all. Waiting for the elevated child has no time
// limit and is not covered by this.
constexpr ULONGLONG kStartLockWaitMs = 25000;
constexpr DWORD kPollMs = 100;

constexpr const char* kCannotConnect = "Could not connect to the Windows Service Control Manager.";
constexpr const char* kCannotQuery = "Could not query the Brindle service.";
constexpr const char* kCannotQueryStatus = "Could not query the Brindle service status.";
constexpr const char* kStartTimedOut = "Timed out waiting for the Brindle service to start.";
constexpr const char* kStopTimedOut = "Timed out waiting for the Brindle service to stop.";
constexpr const char* kCannotStart = "Could not start the Brindle service.";
constexpr const char* kNeedsAdministrator = "Administrator privileges are required to start the Brindle service.";
constexpr const char* kCannotLocate = "Could not locate Brindle.exe.";
constexpr const char* kCannotStartElevated =
    "Could not start the Brindle service (administrator privileges required).";
constexpr const char* kApprovalCancelled =
    "Administrator approval was cancelled while starting the Brindle service.";

// Code 4 comes with an empty message when the stop flag caused it, and with kApprovalCancelled
// when the elevated child reported it.
ServiceStartResult Result(int code, const char* message = "") { return {code, message}; }

// Runs "--request-start-service" and maps its exit code; nothing when it succeeded.
std::optional<ServiceStartResult> StartElevated(const std::atomic<bool>* stop) {
  const std::u16string directory = ExeDirectory();
  const std::u16string program = JoinPath(directory, u"Brindle.exe");
  if (directory.empty() || !PathExists(program)) return Result(5, kCannotLocate);
  // The quotes keep a directory with spaces in one argument. The string must stay non-const,
  // because CreateProcessW may write into the command line buffer.
  std::u16string commandLine = u"\"" + program + u"\" --request-start-service";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      directory.c_str(), &startup, &process)) {
    return Result(5, kCannotStartElevated);
  }
  CloseHandle(process.hThread);
  ScopedHandle child(process.hProcess);
  for (;;) {
    // The short timeout is the polling interval: it lets the stop flag be noticed within about 100
    // ms while an approval prompt may stay open for minutes. Returning on stop does not end the
    // child.
    const DWORD wait = WaitForSingleObject(child.get(), kPollMs);
    if (wait == WAIT_OBJECT_0) break;
    if (wait != WAIT_TIMEOUT) return Result(5, kCannotStart);
    if (IsStopRequested(stop)) return Result(4);
  }
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(child.get(), &exitCode)) return Result(5, kCannotStart);
  // The child's exit codes are not ServiceStartResult codes: its 2 becomes a cancelled result (4),
  // its 3 a failed one (5) with the timeout text. Success returns nothing, so the caller still
  // waits for RUNNING itself.
  switch (exitCode) {
    case 0:
      return std::nullopt;
    case 2:
      return Result(4, kApprovalCancelled);
    case 3:
      return Result(5, kStartTimedOut);
    default:
      return Result(5, kCannotStartElevated);
  }
}

}  // namespace

ScopedMutexOwner::~ScopedMutexOwner() {
  // Only the thread that obtained the mutex can release it, so the owner must end on that thread.
  // The handle itself is not closed here.
  if (owned && mutex != nullptr) ReleaseMutex(mutex);
}

bool IsStopRequested(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

bool QueryServiceState(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
  DWORD needed = 0;
  return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                              &needed) != FALSE;
}

bool IsServiceDisabled(SC_HANDLE service) {
  DWORD needed = 0;
  // The first call has no buffer and is expected to fail; it only yields the size. That size
  // exceeds the structure, because the strings it points to are stored behind it in the same
  // buffer.
  QueryServiceConfigW(service, nullptr, 0, &needed);
  // A configuration that cannot be read counts as not disabled.
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  return QueryServiceConfigW(service, config, needed, &needed) && config->dwStartType == SERVICE_DISABLED;
}

// True means the service has left STOP_PENDING for any other state, which `state` then holds; it
// need not be STOPPED. False covers a failed query, a stop request and the time limit, so callers
// check the stop flag again to tell them apart.
bool WaitWhileStopPending(SC_HANDLE service, const std::atomic<bool>* stop, DWORD& state) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    SERVICE_STATUS_PROCESS status{};
    if (!QueryServiceState(service, status)) return false;
    state = status.dwCurrentState;
    if (state != SERVICE_STOP_PENDING) return true;
    // Tested after the query, so a state that has already changed wins over a stop request. With a
    // start at tick 1000, the wait gives up at the first check at or after tick 6000.
    if (IsStopRequested(stop) || GetTickCount64() - start >= kStopPendingWaitMs) return false;
    Sleep(kPollMs);
  }
}

bool WaitUntilServiceRunning(SC_HANDLE service, const std::atomic<bool>* stop, DWORD* state) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    SERVICE_STATUS_PROCESS status{};
    if (!QueryServiceState(service, status)) return false;
    // Stored before the tests below, so that after a false result the caller can tell a service
    // that fell back to STOPPED from one that is still pending.
    if (state != nullptr) *state = status.dwCurrentState;
    if (status.dwCurrentState == SERVICE_RUNNING) return true;
    if (status.dwCurrentState == SERVICE_STOPPED || IsStopRequested(stop) ||
        GetTickCount64() - start >= kRunningWaitMs) {
      return false;
    }
    Sleep(kPollMs);
  }
}

bool WaitForMutexOrStop(ScopedMutexOwner& owner, HANDLE mutex, const std::atomic<bool>* stop) {
  owner.mutex = mutex;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const DWORD wait = WaitForSingleObject(mutex, kPollMs);
    // WAIT_ABANDONED also grants ownership: the previous owner ended without releasing. Nothing is
    // left half-written for the next owner, which reads the service state afresh.
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
      owner.owned = true;
      return true;
    }
    if (wait != WAIT_TIMEOUT || IsStopRequested(stop) || GetTickCount64() - start >= kStartLockWaitMs) return false;
  }
}

bool IsServiceEnabled() {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  SERVICE_STATUS_PROCESS status{};
  ScopedServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
  if (service) {
    if (!QueryServiceState(service.get(), status)) return false;
    const DWORD state = status.dwCurrentState;
    // Checked before the start type, so a service that was disabled while it runs still counts as
    // enabled until it stops.
    if (state == SERVICE_START_PENDING || state == SERVICE_RUNNING || state == SERVICE_CONTINUE_PENDING) return true;
    DWORD needed = 0;
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    return QueryServiceConfigW(service.get(), config, needed, &needed) && config->dwStartType != SERVICE_DISABLED;
  }
  // When the configuration may not be read, a service whose status can be queried counts as
  // enabled, whatever its state.
  ScopedServiceHandle statusOnly(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
  return statusOnly && QueryServiceState(statusOnly.get(), status);
}

ServiceStartResult EnsureServiceRunning(bool allowElevation, const std::atomic<bool>* stop) {
  if (IsStopRequested(stop)) return Result(4);
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return Result(5, kCannotConnect);

  bool mayStart = true;
  bool configReadable = true;
  // OpenServiceW refuses the whole request if one right is missing, so the rights are reduced step
  // by step: first start, then configuration. The two flags remember what was lost.
  ScopedServiceHandle service(
      OpenServiceW(manager.get(), kServiceName, SERVICE_START | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
  if (!service) {
    mayStart = false;
    service.reset(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
  }
  if (!service) {
    configReadable = false;
    service.reset(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
  }
  if (!service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? Result(0) : Result(5, kCannotQuery);

  SERVICE_STATUS_PROCESS status{};
  if (!QueryServiceState(service.get(), status)) return Result(5, kCannotQueryStatus);
  // Answers the common case without taking the lock.
  if (status.dwCurrentState == SERVICE_RUNNING) return Result(1);
  if (configReadable && IsServiceDisabled(service.get())) return Result(0);

  ScopedHandle startLockHandle(CreateMutexW(nullptr, FALSE, u"Local\\Brindle.ServiceStart"));
  // Declared after the handle so that it is destroyed first: the mutex must be released before its
  // handle closes.
  ScopedMutexOwner startLock;
  if (startLockHandle && !WaitForMutexOrStop(startLock, startLockHandle.get(), stop)) {
    return IsStopRequested(stop) ? Result(4) : Result(3);
  }

  // The wait for the lock can take seconds, and the previous holder may have started the service
  // meanwhile, so the earlier status is stale.
  if (!QueryServiceState(service.get(), status)) return Result(5, kCannotQueryStatus);
  DWORD state = status.dwCurrentState;
  if (state == SERVICE_RUNNING) return Result(1);
  if (state == SERVICE_START_PENDING || state == SERVICE_CONTINUE_PENDING) {
    if (WaitUntilServiceRunning(service.get(), stop, &state)) return Result(1);
    if (IsStopRequested(stop)) return Result(4);
    // A pending start that ended in STOPPED falls through and gets a start attempt of its own; any
    // other state is reported as a timeout.
    if (state != SERVICE_STOPPED) return Result(5, kStartTimedOut);
  }
  if (configReadable && IsServiceDisabled(service.get())) return Result(0);
  if (state == SERVICE_STOP_PENDING) {
    if (!WaitWhileStopPending(service.get(), stop, state)) {
      return IsStopRequested(stop) ? Result(4) : Result(5, kStopTimedOut);
    }
    if (state == SERVICE_RUNNING) return Result(1);
  }
  bool elevate = !mayStart;
  // "Already running" means someone else was faster and is treated like a successful start. Access
  // denied leads to the elevated path even though the handle was opened with SERVICE_START.
  if (mayStart && !StartServiceW(service.get(), 0, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
      elevate = true;
    } else if (error != ERROR_SERVICE_ALREADY_RUNNING) {
      return Result(5, kCannotStart);
    }
  }
  if (elevate) {
    if (!allowElevation) return Result(5, kNeedsAdministrator);
    if (auto failed = StartElevated(stop)) return *failed;
  }
  if (WaitUntilServiceRunning(service.get(), stop, nullptr)) return Result(2);
  return IsStopRequested(stop) ? Result(4) : Result(5, kStartTimedOut);
}

}  // namespace brindle
