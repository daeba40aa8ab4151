#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/windows.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using brindle::platform::WindowsPathFromLinux;

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(StandardHandlesTest, OneHandleEachAndWritable) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_NE(output, nullptr);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), output);
  EXPECT_NE(GetStdHandle(STD_ERROR_HANDLE), output);
  EXPECT_NE(GetStdHandle(STD_INPUT_HANDLE), nullptr);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(GetStdHandle(STD_ERROR_HANDLE), "standard error\n", 15, &written, nullptr));
  EXPECT_EQ(written, 15u);
  EXPECT_EQ(GetStdHandle(7), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The handles in STARTUPINFOW reach the child only when it inherits handles.
TEST(StandardHandlesTest, HandedToAChildWithInheritance) {
  brindle::test::ScopedTempDir temp;
  for (const BOOL inherit : {TRUE, FALSE}) {
    SCOPED_TRACE(inherit ? "inherited" : "not inherited");
    const fs::path outFile = temp.path() / (inherit ? "inherited.txt" : "kept.txt");
    HANDLE file = CreateFileW(WindowsPathFromLinux(outFile.string()).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = file;
    startup.hStdError = file;
    std::u16string command = u"\"" + WindowsPathFromLinux(brindle::test::TestChildPath().string()) + u"\" echo-command-line 6";
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr, &startup, &process));
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
    EXPECT_EQ(code, 6u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(file);
    const std::string text = ReadText(outFile);
    if (inherit) {
      // Both streams in the one file, in whatever order the child's buffers flushed them.
      EXPECT_NE(text.find(brindle::platform::Utf16ToUtf8(command) + "\n"), std::string::npos) << text;
      EXPECT_NE(text.find("error output\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, "");
    }
  }
}

// DETACHED_PROCESS: no console, so neither the parent's terminal nor its output.
TEST(StandardHandlesTest, DetachedChildHasNoConsole) {
  brindle::test::ScopedTempDir temp;
  const fs::path pidFile = temp.path() / "child.pid";
  brindle::test::ScopedVariable variable("BRINDLE_TEST_CHILD_PID_FILE", pidFile.string());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  std::u16string command = u"\"" + WindowsPathFromLinux(brindle::test::TestChildPath().string()) + u"\"";
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                             nullptr, nullptr, &startup, &process));
  for (int i = 0; i < 500 && !fs::exists(pidFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(pidFile));
  const pid_t child = static_cast<pid_t>(process.dwProcessId);
  EXPECT_EQ(std::to_string(child), ReadText(pidFile));
  EXPECT_EQ(getsid(child), child);
  for (int descriptor = 0; descriptor < 3; ++descriptor) {
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(child) + "/fd/" + std::to_string(descriptor)), fs::path("/dev/null"));
  }
  EXPECT_TRUE(TerminateProcess(process.hProcess, 9));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace
