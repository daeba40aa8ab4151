/*
 * Starts a helper program through CreateProcessW, optionally with extra environment variables.
 * StartTestChild leaves both handles to its caller, while RunningTestChild owns them and
 * terminates the process when it goes.
 */
#include "tests/support/test_child.h"

#include <gtest/gtest.h>

#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "tests/support/test_environment.h"

extern char** environ;

namespace brindle::test {

std::filesystem::path TestChildPath() { return BinDir() / "brindle_test_child"; }

std::optional<PROCESS_INFORMATION> StartTestChild(const ChildStart& start) {
  std::u16string line = u"\"" + platform::WindowsPathFromLinux(start.program.string()) + u"\" " + start.arguments;
  // Without added variables the child inherits this process's environment as it is.
  std::u16string environment;
  if (!start.addedVariables.empty()) {
    // A block passed to CreateProcessW replaces the whole environment, so the present variables
    // are copied in first.
    for (char** entry = environ; *entry != nullptr; ++entry) environment += platform::Utf8ToUtf16(*entry) + u'\0';
    for (const std::string& entry : start.addedVariables) environment += platform::Utf8ToUtf16(entry) + u'\0';
    // Each entry ends in a zero and one more ends the block: "A=1", zero, "B=2", zero, zero.
    environment += u'\0';
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                      environment.empty() ? nullptr : environment.data(), nullptr, &startup, &info)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return std::nullopt;
  }
  return info;
}

RunningTestChild::RunningTestChild(const ChildStart& start) {
  // On failure info_ keeps its initial value, and the test failure is already recorded.
  if (auto started = StartTestChild(start)) info_ = *started;
}

RunningTestChild::~RunningTestChild() {
  if (!started()) return;
  // Termination needs the process handle, so it comes before the handles are closed.
  TerminateProcess(info_.hProcess, 1);
  CloseHandle(info_.hProcess);
  CloseHandle(info_.hThread);
}

}  // namespace brindle::test
