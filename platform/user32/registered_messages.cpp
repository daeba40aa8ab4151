// RegisterWindowMessageW: the machine's table of registered names is the file
// "user32/registered-messages" of the machine model, one name per line in registration order;
// the n-th name (from 0) is message 0xC000 + n for every process.
#include <fstream>
#include <string>

#include "platform/base/machine_file_lock.h"
#include "platform/base/machine_model.h"
#include "platform/base/text_case.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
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
