#include <signal.h>

#include <cerrno>

#include "platform/advapi32/process_account.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/linux_processes.h"
#include "platform/kernel32/processthreadsapi.h"

BOOL ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId) {
  using namespace brindle::platform;
  if (pSessionId == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwProcessId == GetCurrentProcessId()) {
    *pSessionId = CurrentProcessAccount().sessionId;
    return TRUE;
  }
  if (kill(static_cast<pid_t>(dwProcessId), 0) != 0 && errno == ESRCH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto account = ReadProcessAccount(static_cast<pid_t>(dwProcessId));
  if (!account) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  *pSessionId = account->sessionId;
  return TRUE;
}
