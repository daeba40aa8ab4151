#include "platform/kernel32/processenv.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

namespace {

// getenv and setenv are not safe against each other across threads.
std::mutex gEnvironmentLock;

std::u16string Terminated(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  if (lpName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string value;
  {
    std::lock_guard lock(gEnvironmentLock);
    const char* raw = std::getenv(brindle::platform::Utf16ToUtf8(lpName).c_str());
    if (raw == nullptr) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    value = brindle::platform::Utf8ToUtf16(raw);
  }
  const DWORD length = static_cast<DWORD>(value.size());
  if (lpBuffer == nullptr || nSize <= length) return length + 1;
  value.copy(lpBuffer, length);
  lpBuffer[length] = 0;
  SetLastError(ERROR_SUCCESS);
  return length;
}

BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  if (lpName == nullptr || *lpName == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string name = brindle::platform::Utf16ToUtf8(Terminated(lpName));
  std::lock_guard lock(gEnvironmentLock);
  const int result = lpValue == nullptr
                         ? unsetenv(name.c_str())
                         : setenv(name.c_str(), brindle::platform::Utf16ToUtf8(Terminated(lpValue)).c_str(), 1);
  if (result != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
