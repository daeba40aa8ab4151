#include "foundation/process_utilities.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/install_directory_security.h"
#include "foundation/text.h"
#include "platform/advapi32/security_record.h"
#include "platform/base/path_mapping.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using namespace brindle;

TEST(ProcessUtilitiesTest, RunProcessAndWaitReturnsTheExitCode) {
  std::uint32_t code = 12345;
  EXPECT_TRUE(RunProcessAndWait(u"", u"sh -c \"exit 7\"", 10000, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(RunProcessAndWait(u"Z:\\bin\\sh", u"sh -c \"exit 3\"", 10000, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_TRUE(RunProcessAndWait(u"", u"true", 10000));
}

TEST(ProcessUtilitiesTest, AProgramThatCannotStartLeavesTheCodeAlone) {
  std::uint32_t code = 12345;
  EXPECT_FALSE(RunProcessAndWait(u"", u"brindle-no-such-program --x", 1000, &code));
  EXPECT_EQ(code, 12345u);
  EXPECT_FALSE(RunProcessAndWait(u"Z:\\no\\such\\program.exe", u"program", 1000, &code));
  EXPECT_EQ(code, 12345u);
}

TEST(ProcessUtilitiesTest, ATimedOutProcessKeepsRunning) {
  brindle::test::ScopedTempDir temp;
  const fs::path pidFile = temp.path() / "pid";
  const std::u16string line = u"sh -c \"echo $$ > '" + Utf8ToWide(pidFile.string()) + u"'; exec sleep 30\"";
  std::uint32_t code = 0;
  EXPECT_FALSE(RunProcessAndWait(u"", line, 1, &code));
  EXPECT_EQ(code, 259u);  // STILL_ACTIVE
  long pid = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pid == 0 && std::chrono::steady_clock::now() < deadline) {
    std::ifstream(pidFile) >> pid;
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0) << "the child should still run";
  EXPECT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
}

TEST(ProcessUtilitiesTest, ElevationIsTheProcessMark) {
  {
    const auto mark = test::ScopedAccountMark("BRINDLE_ELEVATED", false);
    EXPECT_FALSE(IsProcessElevated());
  }
  {
    const auto mark = test::ScopedAccountMark("BRINDLE_ELEVATED", true);
    EXPECT_TRUE(IsProcessElevated());
  }
}

TEST(ProcessUtilitiesTest, SecureInstallDirectoryNeedsElevation) {
  brindle::test::ScopedMachineRoot machine;
  brindle::test::ScopedTempDir temp;
  const std::u16string folder = brindle::platform::WindowsPathFromLinux(temp.path().string());
  const auto mark = test::ScopedAccountMark("BRINDLE_ELEVATED", false);
  std::u16string error;
  EXPECT_FALSE(SecureInstallDirectory(folder, &error));
  EXPECT_EQ(error, u"Could not secure install directory permissions (err 1307).");  // ERROR_INVALID_OWNER
}

TEST(ProcessUtilitiesTest, SecureInstallDirectoryAppliesTheProtectedDescriptor) {
  brindle::test::ScopedMachineRoot machine;
  brindle::test::ScopedTempDir temp;
  fs::permissions(temp.path(), fs::perms::all);
  const auto mark = test::ScopedAccountMark("BRINDLE_ELEVATED", true);
  std::u16string error;
  ASSERT_TRUE(SecureInstallDirectory(brindle::platform::WindowsPathFromLinux(temp.path().string()), &error))
      << WideToUtf8(error);
  EXPECT_EQ(brindle::platform::ReadSecurityRecord(temp.path().string()),
            "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
  struct stat status {};
  ASSERT_EQ(stat(temp.path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0755u);  // Full access for the owner, read and execute for users.
  if (geteuid() == 0) {
    EXPECT_EQ(status.st_uid, 0u);
  }
  EXPECT_FALSE(SecureInstallDirectory(u"Z:\\no\\such\\folder", &error));
  EXPECT_EQ(error, u"Could not secure install directory permissions (err 3).");  // ERROR_PATH_NOT_FOUND
}

}  // namespace
