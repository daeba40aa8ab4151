#include <atomic>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/winuser.h"

namespace {
std::atomic<bool> gAwarenessSet{false};
}

BOOL SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value) {
  if (value != DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (gAwarenessSet.exchange(true)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}
