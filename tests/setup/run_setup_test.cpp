// "--setup" as its own process (Brindle.exe of the build) in a machine model of its own: the
// elevated half's switches, and the silent relaunch through the approval prompt with what it
// hands the elevated copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/advapi32/process_token.h"
#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/windows.h"
#include "tests/support/program_process.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

namespace fs = std::filesystem;

class RunSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"Brindle.exe", "brindle.com"}) {
      fs::create_directories(payload_);
      std::ofstream(payload_ / file) << file;
    }
  }
  DWORD Setup(const std::u16string& tail) {
    HANDLE process = StartProgram(tail);
    const DWORD code = ExitCodeWithin(process, 60000);
    CloseHandle(process);
    return code;
  }
  void SetRunasPolicy(const char* policy) {
    fs::create_directories(machine_.path() / "shell32");
    std::ofstream(machine_.path() / "shell32" / "runas-policy") << policy << "\n";
  }
  std::vector<std::string> ShellExecuteRecords() const {
    std::vector<std::string> records;
    std::ifstream file(machine_.path() / "user32" / "records");
    for (std::string line; std::getline(file, line);) {
      if (line.starts_with("ShellExecute\t")) records.push_back(line);
    }
    return records;
  }
  ScopedMachineRoot machine_;
  fs::path payload_ = machine_.path() / "C" / "Payload";
  fs::path target_ = machine_.path() / "C" / "Apps" / "Brindle";
};

TEST_F(RunSetupTest, ElevatedHalfInstallsIntoItsFolderAndUninstalls) {
  ScopedVariable elevated = ScopedAccountMark(platform::kElevatedVariable, true);
  EXPECT_EQ(Setup(u"--setup --payload-dir C:\\Payload --run-install C:\\Apps\\Brindle 0"), 0u);
  EXPECT_TRUE(fs::exists(target_ / "Brindle.exe"));
  EXPECT_TRUE(fs::exists(target_ / "install-manifest.txt"));
  EXPECT_FALSE(fs::exists(machine_.path() / "C" / "Users" / "Public" / "Desktop" / "Brindle.lnk"));
  // A folder that is not empty and not registered: the install fails with 1.
  EXPECT_EQ(Setup(u"--setup --payload-dir C:\\Payload --run-install C:\\Payload\\.. 0"), 1u);
  EXPECT_EQ(Setup(u"--setup --run-uninstall"), 0u);
  EXPECT_FALSE(fs::exists(target_ / "brindle.com"));
}

TEST_F(RunSetupTest, SilentRelaunchAsksForApprovalWithTheSwitches) {
  ScopedVariable plain = ScopedAccountMark(platform::kElevatedVariable, false);
  struct Case {
    const char* policy;
    DWORD code;
  } cases[] = {{"refuse", 1}, {"approve-without-handle", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    SetRunasPolicy(c.policy);
    EXPECT_EQ(Setup(u"--setup /VERYSILENT --payload-dir \"C:\\Pay load\\\\\" --open-panel --no-remote-unlock"), c.code);
  }
  const std::vector<std::string> records = ShellExecuteRecords();
  ASSERT_EQ(records.size(), 2u);
  // The records write a backslash as two.
  std::string program;
  for (char c : platform::Utf16ToUtf8(platform::WindowsPathFromLinux((BinDir() / "Brindle.exe").string()))) {
    program += c == '\\' ? std::string("\\\\") : std::string(1, c);
  }
  for (const std::string& record : records) {
    // The elevated copy is told this process's id, the one the record names.
    const std::string pid = record.substr(13, record.find('\t', 13) - 13);
    EXPECT_NE(record.find("\trunas\t" + program + "\t--setup --parent-pid " + pid + " --payload-dir"), std::string::npos)
        << record;
    EXPECT_TRUE(record.find(" --payload-dir \"C:\\\\Pay load\\\\\\\\\" /VERYSILENT --open-panel --no-remote-unlock\t") !=
                std::string::npos)
        << record;
  }
  // An uninstall passes only its own switches.
  SetRunasPolicy("refuse");
  EXPECT_EQ(Setup(u"--setup --uninstall /S --open-panel"), 1u);
  const std::vector<std::string> uninstall = ShellExecuteRecords();
  ASSERT_EQ(uninstall.size(), 3u);
  EXPECT_NE(uninstall[2].find(" --uninstall /VERYSILENT\t"), std::string::npos) << uninstall[2];
}

TEST_F(RunSetupTest, WithoutASilentSwitchTheWindowShowsUntilItIsClosed) {
  {
    // No display to show it on: the window cannot be created.
    ScopedVariable noDisplay("DISPLAY", std::string(":999"));
    EXPECT_EQ(Setup(u"--setup --payload-dir C:\\Payload"), 1u);
  }
  XvfbServer server;
  ASSERT_TRUE(server.started());
  ScopedVariable display("DISPLAY", server.displayName());
  ScopedVariable leaks("LSAN_OPTIONS",
                       "suppressions=" + (SourceDir() / "tests/setup/support/program_leaks.supp").string());
  HANDLE process = StartProgram(u"--setup --payload-dir C:\\Payload");
  ASSERT_NE(process, nullptr);
  HWND window = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return (window = FindWindowW(u"Brindle.SetupWindow", nullptr)) != nullptr; },
                        std::chrono::seconds(20)));
  EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Closed while idle, its loop ends with 0 whatever the install did.
  if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(ExitCodeWithin(process, 20000), 0u);
  CloseHandle(process);
}

}  // namespace
}  // namespace brindle::test
