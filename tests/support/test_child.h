// The test child program (tests/support/child/test_child_main.cpp, built as bin/brindle_test_child)
// started as a process of its own. Targets that use it call brindle_use_test_child in their
// <test>.cmake (tests/support/child/test_child.cmake).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows.h"

namespace brindle::test {

std::filesystem::path TestChildPath();

struct ChildStart {
  std::u16string arguments;               // After the program's name on the command line.
  std::vector<std::string> addedVariables;  // "NAME=value", added to this process's environment.
  std::filesystem::path program = TestChildPath();  // Another copy of the test child, under another name.
};

// The started process, or nothing (a test failure is recorded). Close both handles.
std::optional<PROCESS_INFORMATION> StartTestChild(const ChildStart& start);

// A started test child that is ended, when still running, and closed on destruction.
class RunningTestChild {
 public:
  explicit RunningTestChild(const ChildStart& start);
  ~RunningTestChild();
  RunningTestChild(const RunningTestChild&) = delete;
  RunningTestChild& operator=(const RunningTestChild&) = delete;
  bool started() const { return info_.hProcess != nullptr; }
  DWORD pid() const { return info_.dwProcessId; }
  HANDLE process() const { return info_.hProcess; }

 private:
  PROCESS_INFORMATION info_{};
};

}  // namespace brindle::test
