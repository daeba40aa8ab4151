/*
 * Starts a program through CreateProcessW from a quoted command line and turns a bounded wait on
 * its handle into an exit code.
 */
#include "tests/support/program_process.h"

#include <gtest/gtest.h>

#include "platform/base/path_mapping.h"
#include "tests/support/test_environment.h"

namespace brindle::test {

HANDLE StartProgram(const std::u16string& tail, const std::filesystem::path& program) {
  const std::filesystem::path image = program.empty() ? BinDir() / "Brindle.exe" : program;
  std::u16string line = u"\"" + platform::WindowsPathFromLinux(image.string()) + u"\" " + tail;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // With no separate image name, the program is taken from the quoted start of the line.
  // CreateProcessW may write to that buffer, so it must be mutable.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return nullptr;
  }
  CloseHandle(info.hThread);
  return info.hProcess;
}

DWORD ExitCodeWithin(HANDLE process, DWORD limitMs) {
  // Stays the answer for a null handle or a time-out.
  DWORD code = STILL_ACTIVE;
  if (process != nullptr && WaitForSingleObject(process, limitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  return code;
}

}  // namespace brindle::test
