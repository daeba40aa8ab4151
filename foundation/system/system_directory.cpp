#include "foundation/system/system_directory.h"

#include "foundation/path.h"
#include "platform/windows.h"

namespace brindle {

std::u16string SystemDirectory() {
  WCHAR folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::u16string() : std::u16string(folder, length);
}

std::u16string SystemProgramPath(std::u16string_view program) {
  const std::u16string folder = SystemDirectory();
  return folder.empty() ? std::u16string() : JoinPath(folder, program);
}

}  // namespace brindle
