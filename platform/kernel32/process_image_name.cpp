#include <unistd.h>

#include <cerrno>

#include "platform/base/kernel_object.h"
#include "platform/base/path_mapping.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/linux_processes.h"
#include "platform/kernel32/process_object.h"
#include "platform/kernel32/processthreadsapi.h"
#include "platform/kernel32/winbase_process.h"

using namespace brindle::platform;

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName, PDWORD lpdwSize) {
  if (lpExeName == nullptr || lpdwSize == nullptr || dwFlags != 0) return Fail(ERROR_INVALID_PARAMETER);
  std::optional<std::string> program;
  int readError = 0;
  if (hProcess == GetCurrentProcess()) {
    program = ReadProcessExecutable(getpid());
    readError = errno;
  } else {
    auto process = LookupHandleAs<ProcessObject>(hProcess, ObjectType::kProcess);
    if (!process) return FALSE;
    if (!process->HasAccess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_QUERY_INFORMATION)) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    program = ReadProcessExecutable(process->pid());
    readError = errno;
    // Read by id: the answer is this process's only if it still runs now.
    if (!process->IsRunning()) return Fail(ERROR_GEN_FAILURE);
  }
  if (!program) return Fail(IsRefusal(readError) ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE);
  const std::u16string path = WindowsPathFromLinux(*program);
  if (path.size() + 1 > *lpdwSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  path.copy(lpExeName, path.size());
  lpExeName[path.size()] = u'\0';
  *lpdwSize = static_cast<DWORD>(path.size());
  return TRUE;
}
