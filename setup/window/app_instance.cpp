/*
 * Detects a running instance by probing named mutexes and a window class; the probe closes its
 * handle at once, since an open handle would itself keep the mutex alive.
 */
#include "setup/window/app_instance.h"

#include "platform/windows.h"

namespace brindle {

bool MutexExists(const char16_t* name) {
  const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name);
  if (mutex != nullptr) {
    CloseHandle(mutex);
    return true;
  }
  return GetLastError() == ERROR_ACCESS_DENIED;
}

bool IsAppInstanceRunning() {
  return MutexExists(u"Local\\Brindle.Host") || MutexExists(u"Local\\Brindle.Tray") ||
         FindWindowW(u"BrindleHost", nullptr) != nullptr;
}

}  // namespace brindle
