#include "platform/kernel32/opened_process.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>
#include <memory>

#include "platform/base/machine_model.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/linux_processes.h"
#include "platform/kernel32/processthreadsapi.h"
#include "platform/kernel32/synchapi.h"

namespace brindle::platform {
namespace {

// The rights an opened handle can carry here: waiting, the queries and ending it. Changing
// another process is not offered.
constexpr DWORD kOfferedRights =
    SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// A process of LocalSystem grants nothing to a process that is neither LocalSystem nor elevated,
// as the default security of a service's process does.
bool MayOpen(const ProcessAccount& caller, const ProcessAccount& target) {
  return !target.localSystem || caller.localSystem || caller.elevated;
}

// Ending a process is granted only within the caller's own machine model: a process of another
// model (another test run, a developer's own host) is as foreign as another user's on Windows,
// whose processes refuse PROCESS_TERMINATE.
bool SameMachineModel(pid_t pid) {
  const std::optional<std::vector<std::string>> environment = ReadProcessEnvironment(pid);
  if (!environment) return false;
  const auto canonical = [](const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path : resolved.string();
  };
  return canonical(MachineRootPathOf(*environment)) == canonical(MachineRootPath());
}

// A process descriptor turns readable when its process ends.
bool HasEnded(int processDescriptor) {
  pollfd entry{processDescriptor, POLLIN, 0};
  return poll(&entry, 1, 0) != 0;
}

}  // namespace

OpenedProcess::~OpenedProcess() { close(descriptor_); }

bool OpenedProcess::IsRunning() { return !HasEnded(descriptor_); }

bool OpenedProcess::Terminate() {
  // Through the descriptor, never the id: a process that has ended and whose id was reused is
  // not touched. Linux cannot set the exit code; a killed process reports its signal.
  // An ended process that nobody has reaped yet still takes signals: ask whether it ended first.
  if (HasEnded(descriptor_)) return false;
  return syscall(SYS_pidfd_send_signal, descriptor_, SIGKILL, nullptr, 0) == 0;
}

}  // namespace brindle::platform

using namespace brindle::platform;

HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL, DWORD dwProcessId) {
  if (dwProcessId == 0 || dwProcessId > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
  if ((dwDesiredAccess & ~kOfferedRights) != 0) return Fail(ERROR_ACCESS_DENIED);
  const auto pid = static_cast<pid_t>(dwProcessId);
  const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (descriptor < 0) return Fail(ERROR_INVALID_PARAMETER);  // Windows' answer for an id no process has.
  const std::optional<ProcessAccount> account = ReadProcessAccount(pid);
  const int readError = errno;
  DWORD error = ERROR_SUCCESS;
  if (!account) {
    error = IsRefusal(readError) ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
  } else if (HasEnded(descriptor)) {
    error = ERROR_INVALID_PARAMETER;  // The marks were read by id: they are this process's only while it runs.
  } else if (!MayOpen(CurrentProcessAccount(), *account) ||
             ((dwDesiredAccess & PROCESS_TERMINATE) != 0 && !SameMachineModel(pid))) {
    error = ERROR_ACCESS_DENIED;
  }
  if (error != ERROR_SUCCESS) {
    close(descriptor);
    return Fail(error);
  }
  return InsertHandle(std::make_shared<OpenedProcess>(pid, descriptor, dwDesiredAccess, *account));
}
