#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/handleapi.h"

BOOL SetHandleInformation(HANDLE hObject, DWORD dwMask, DWORD dwFlags) {
  if ((dwMask & ~HANDLE_FLAG_INHERIT) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!brindle::platform::LookupAnyHandle(hObject)) return FALSE;
  return TRUE;
}
