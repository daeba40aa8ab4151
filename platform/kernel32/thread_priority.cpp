// Thread priorities as Linux nice values of the calling thread: each Windows step is 5 nice steps,
// so ABOVE_NORMAL is nice -5 and LOWEST nice 10.
#include "platform/kernel32/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

namespace {

HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
constexpr int kNiceStep = 5;

id_t CallingThreadId() { return static_cast<id_t>(syscall(SYS_gettid)); }

}  // namespace

HANDLE GetCurrentThread() { return kCurrentThread; }

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
  if (hThread != kCurrentThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (nPriority < THREAD_PRIORITY_LOWEST || nPriority > THREAD_PRIORITY_HIGHEST) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (setpriority(PRIO_PROCESS, CallingThreadId(), -nPriority * kNiceStep) != 0) {
    SetLastError(errno == EPERM || errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

int GetThreadPriority(HANDLE hThread) {
  constexpr int kErrorReturn = 0x7FFFFFFF;  // THREAD_PRIORITY_ERROR_RETURN
  if (hThread != kCurrentThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kErrorReturn;
  }
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, CallingThreadId());
  if (nice == -1 && errno != 0) return kErrorReturn;
  int level = -nice / kNiceStep;
  if (level < THREAD_PRIORITY_LOWEST) level = THREAD_PRIORITY_LOWEST;
  if (level > THREAD_PRIORITY_HIGHEST) level = THREAD_PRIORITY_HIGHEST;
  return level;
}
