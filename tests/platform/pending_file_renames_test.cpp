// Moves and deletions at the next restart: the list as Windows keeps it, and a played restart.
#include "platform/kernel32/pending_file_renames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/advapi32/process_token.h"
#include "platform/base/path_mapping.h"
#include "platform/kernel32/file_durability.h"
#include "platform/windows.h"
#include "tests/support/machine_restart.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using brindle::test::ScopedAccountMark;
using brindle::test::ScopedVariable;

class PendingFileRenamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(c_ / "App");
    std::ofstream(c_ / "App" / "Brindle.exe") << "old";
    std::ofstream(c_ / "App" / "new.exe") << "new";
    std::ofstream(c_ / "App" / "Uninstall.exe") << "u";
  }
  brindle::test::ScopedMachineRoot machine_;
  fs::path c_ = machine_.path() / "C";
};

TEST_F(PendingFileRenamesTest, RecordsPairsAsWindowsKeepsThem) {
  ScopedVariable elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
  ASSERT_TRUE(MoveFileExW(u"C:\\App\\Uninstall.exe", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExW(u"C:\\App\\new.exe", u"C:\\App\\Brindle.exe",
                          MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(brindle::platform::ReadPendingFileRenames(),
            (std::vector<std::u16string>{u"\\??\\C:\\App\\Uninstall.exe", u"", u"\\??\\C:\\App\\new.exe",
                                         u"!\\??\\C:\\App\\Brindle.exe"}));
  // Nothing moves before the restart.
  EXPECT_TRUE(fs::exists(c_ / "App" / "Uninstall.exe"));
  brindle::test::PlayMachineRestart();
  EXPECT_FALSE(fs::exists(c_ / "App" / "Uninstall.exe"));
  EXPECT_FALSE(fs::exists(c_ / "App" / "new.exe"));
  std::ifstream moved(c_ / "App" / "Brindle.exe");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "new");
  EXPECT_TRUE(brindle::platform::ReadPendingFileRenames().empty());
}

TEST_F(PendingFileRenamesTest, NeedsElevationAndOneVolume) {
  ScopedVariable plain = ScopedAccountMark(brindle::platform::kElevatedVariable, false);
  EXPECT_FALSE(MoveFileExW(u"C:\\App\\Uninstall.exe", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ScopedVariable elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
  EXPECT_FALSE(MoveFileExW(u"C:\\App\\new.exe", u"C:\\App\\x.exe", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(brindle::platform::ReadPendingFileRenames().empty());
}

}  // namespace
