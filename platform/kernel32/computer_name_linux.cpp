#include <unistd.h>

#include <climits>
#include <string>

#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/sysinfoapi.h"

namespace {

BOOL CopyName(const std::u16string& wide, LPWSTR lpBuffer, LPDWORD nSize, DWORD shortBufferError) {
  if (lpBuffer == nullptr || *nSize < wide.size() + 1) {
    *nSize = static_cast<DWORD>(wide.size() + 1);
    SetLastError(shortBufferError);
    return FALSE;
  }
  wide.copy(lpBuffer, wide.size());
  lpBuffer[wide.size()] = u'\0';
  *nSize = static_cast<DWORD>(wide.size());
  return TRUE;
}

bool HostName(std::string& name) {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof(buffer) - 1) != 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  name = buffer;
  return true;
}

}  // namespace

BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
  std::string name;
  if (nSize == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!HostName(name)) return FALSE;
  return CopyName(brindle::platform::Utf8ToUtf16(name), lpBuffer, nSize, ERROR_BUFFER_OVERFLOW);
}

BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize) {
  if (nSize == nullptr || (NameType != ComputerNameNetBIOS && NameType != ComputerNameDnsHostname)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name;
  if (!HostName(name)) return FALSE;
  if (NameType == ComputerNameDnsHostname) name = name.substr(0, name.find('.'));
  return CopyName(brindle::platform::Utf8ToUtf16(name), lpBuffer, nSize,
                  NameType == ComputerNameDnsHostname ? ERROR_MORE_DATA : ERROR_BUFFER_OVERFLOW);
}
