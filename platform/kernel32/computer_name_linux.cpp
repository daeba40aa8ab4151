#include <unistd.h>

#include <climits>
#include <string>

#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/sysinfoapi.h"

BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
  if (nSize == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  const std::u16string wide = brindle::platform::Utf8ToUtf16(name);
  if (lpBuffer == nullptr || *nSize < wide.size() + 1) {
    *nSize = static_cast<DWORD>(wide.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  wide.copy(lpBuffer, wide.size());
  lpBuffer[wide.size()] = u'\0';
  *nSize = static_cast<DWORD>(wide.size());
  return TRUE;
}
