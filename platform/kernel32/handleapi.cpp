#include "platform/kernel32/handleapi.h"

#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

BOOL CloseHandle(HANDLE hObject) {
  if (!brindle::platform::RemoveHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
