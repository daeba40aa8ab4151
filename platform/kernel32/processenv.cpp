#include "platform/kernel32/processenv.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/text_case.h"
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

namespace {

// The Windows values of the machine's variables, for environments that do not set them.
std::optional<std::u16string> MachineVariable(const std::u16string& name) {
  static const std::pair<const char16_t*, const char16_t*> kDefaults[] = {
      {u"programfiles", u"C:\\Program Files"},     {u"programw6432", u"C:\\Program Files"},
      {u"programfiles(x86)", u"C:\\Program Files (x86)"}, {u"systemroot", u"C:\\Windows"},
      {u"windir", u"C:\\Windows"},                 {u"systemdrive", u"C:"},
      {u"programdata", u"C:\\ProgramData"},
  };
  const std::u16string folded = brindle::platform::FoldCase(name);
  for (const auto& [variable, value] : kDefaults) {
    if (folded == variable) return std::u16string(value);
  }
  return std::nullopt;
}

std::optional<std::u16string> VariableValue(const std::u16string& name) {
  {
    std::lock_guard lock(gEnvironmentLock);
    const char* raw = std::getenv(brindle::platform::Utf16ToUtf8(name).c_str());
    if (raw != nullptr) return brindle::platform::Utf8ToUtf16(raw);
  }
  return MachineVariable(name);
}

}  // namespace

DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  if (lpSrc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string source(lpSrc);
  std::u16string expanded;
  std::size_t at = 0;
  while (at < source.size()) {
    const std::size_t open = source.find(u'%', at);
    const std::size_t close = open == std::u16string::npos ? open : source.find(u'%', open + 1);
    if (close == std::u16string::npos) {
      expanded += source.substr(at);
      break;
    }
    expanded += source.substr(at, open - at);
    const std::u16string name = source.substr(open + 1, close - open - 1);
    auto value = name.empty() ? std::nullopt : VariableValue(name);
    if (value) {
      expanded += *value;
      at = close + 1;
    } else {
      // An unknown name stays; its closing '%' may open the next name.
      expanded += source.substr(open, close - open);
      at = close;
    }
  }
  const DWORD needed = static_cast<DWORD>(expanded.size() + 1);
  if (lpDst != nullptr && nSize >= needed) {
    expanded.copy(lpDst, expanded.size());
    lpDst[expanded.size()] = u'\0';
  }
  return needed;
}
