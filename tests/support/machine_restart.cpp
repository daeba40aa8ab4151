#include "tests/support/machine_restart.h"

#include <string>
#include <vector>

#include "platform/advapi32/process_token.h"
#include "platform/kernel32/pending_file_renames.h"
#include "platform/kernel32/file_durability.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace brindle::test {

namespace {

constexpr std::u16string_view kNtPrefix = u"\\??\\";

std::u16string StripNtPrefix(std::u16string_view path) {
  if (path.starts_with(u"!")) path.remove_prefix(1);
  if (path.starts_with(kNtPrefix)) path.remove_prefix(kNtPrefix.size());
  return std::u16string(path);
}

}  // namespace

void PlayMachineRestart() {
  ScopedVariable elevated = ScopedAccountMark(platform::kElevatedVariable, true);
  const std::vector<std::u16string> entries = platform::ReadPendingFileRenames();
  for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
    const std::u16string source = StripNtPrefix(entries[i]);
    if (entries[i + 1].empty()) {
      if (!DeleteFileW(source.c_str())) RemoveDirectoryW(source.c_str());
    } else {
      const DWORD flags = entries[i + 1].starts_with(u"!") ? MOVEFILE_REPLACE_EXISTING : 0;
      MoveFileExW(source.c_str(), StripNtPrefix(entries[i + 1]).c_str(), flags);
    }
  }
  platform::WritePendingFileRenames({});
}

}  // namespace brindle::test
