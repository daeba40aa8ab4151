/*
 * Starts tar.exe by its full path without a window, waits for it and turns the result into one of
 * three outcomes.
 */
#include "setup/update/system_tar.h"

#include "foundation/system/system_directory.h"
#include "foundation/scoped_handle.h"
#include "platform/windows.h"

namespace brindle {

TarOutcome ExtractWithSystemTar(const std::u16string& archive, const std::u16string& folder, std::uint32_t timeoutMs) {
  const std::u16string tar = SystemProgramPath(u"tar.exe");
  if (tar.empty()) return TarOutcome::kNotStarted;
  // The quotes keep paths with spaces whole. The text must be a writable string, since
  // CreateProcessW may change it in place.
  std::u16string commandLine = u"\"" + tar + u"\" -xf \"" + archive + u"\" -C \"" + folder + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(tar.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &started)) {
    return TarOutcome::kNotStarted;
  }
  const ScopedHandle process(started.hProcess), thread(started.hThread);
  if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    // TerminateProcess returns before the process is gone, hence the second wait.
    WaitForSingleObject(process.get(), INFINITE);
    return TarOutcome::kFailed;
  }
  // Starts at 1 so that an unreadable exit code counts as a failure.
  DWORD exitCode = 1;
  GetExitCodeProcess(process.get(), &exitCode);
  return exitCode == 0 ? TarOutcome::kExtracted : TarOutcome::kFailed;
}

}  // namespace brindle
