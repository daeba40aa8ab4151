// RegisterWindowMessageW, RegisterClipboardFormatW and GetClipboardFormatNameW: the machine's
// table of registered names (one for messages and clipboard formats, as on Windows) is the file
// "user32/registered-messages" of the machine model, one name per line in registration order;
// the n-th name (from 0) is number 0xC000 + n for every process. Windows keeps the table in the
// kernel, so a thread that impersonates a user reaches it as well.
#include <algorithm>
#include <fstream>
#include <string>

#include "platform/advapi32/impersonation.h"
#include "platform/base/machine_file_lock.h"
#include "platform/base/machine_model.h"
#include "platform/base/text_case.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/winuser_clipboard.h"
#include "platform/user32/winuser_window.h"

namespace {

constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;

}  // namespace

UINT RegisterWindowMessageW(LPCWSTR lpString) {
  using namespace brindle::platform;
  if (lpString == nullptr || lpString[0] == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string name(lpString);
  if (name.find_first_of(u"\r\n") != std::u16string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const ScopedOwnFileIdentity machineState;
  const std::string folder = MachineFolder("user32");
  MachineFileLock lock(folder + "/.registered-messages.lock");
  if (!lock.ok()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  const std::string path = folder + "/registered-messages";
  UINT number = kFirstRegisteredMessage;
  {
    std::ifstream table(path);
    std::string line;
    while (std::getline(table, line)) {
      if (EqualsIgnoringCase(Utf8ToUtf16(line), name)) return number;
      ++number;
    }
  }
  if (number > kLastRegisteredMessage) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  std::ofstream table(path, std::ios::app);
  table << Utf16ToUtf8(name) << "\n";
  if (!table.flush()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return number;
}

UINT RegisterClipboardFormatW(LPCWSTR lpszFormat) { return RegisterWindowMessageW(lpszFormat); }

int GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount) {
  using namespace brindle::platform;
  if (lpszFormatName == nullptr || cchMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (format < kFirstRegisteredMessage || format > kLastRegisteredMessage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const ScopedOwnFileIdentity machineState;
  const std::string folder = MachineFolder("user32");
  MachineFileLock lock(folder + "/.registered-messages.lock");
  std::ifstream table(folder + "/registered-messages");
  std::string line;
  for (UINT number = kFirstRegisteredMessage; std::getline(table, line); ++number) {
    if (number != format) continue;
    const std::u16string name = Utf8ToUtf16(line);
    const std::size_t count = std::min<std::size_t>(name.size(), static_cast<std::size_t>(cchMaxCount) - 1);
    name.copy(lpszFormatName, count);
    lpszFormatName[count] = u'\0';
    return static_cast<int>(count);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}
