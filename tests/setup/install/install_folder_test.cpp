// Which folders take an install, and where the registered install lies.
#include "setup/install/install_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/text.h"
#include "platform/advapi32/process_token.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

// The folder "C" below the model's root plays the C: drive. It holds one example of each situation
// the rules tell apart: an empty folder, a foreign non-empty one, an installed one and a plain
// file.
class InstallFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(c_ / "Empty");
    fs::create_directories(c_ / "Full");
    std::ofstream(c_ / "Full" / "notes.txt") << "mine";
    fs::create_directories(c_ / "Installed");
    std::ofstream(c_ / "Installed" / "Brindle.exe") << "old";
    std::ofstream(c_ / "file.txt") << "x";
  }
  static void Register(HKEY root, const std::u16string& folder) {
    // The size is in bytes and includes the terminating null, hence (length + 1) * 2 for 16-bit
    // characters.
    ASSERT_EQ(RegSetKeyValueW(root, kAppRegistryKey, u"InstallLocation", REG_SZ, folder.c_str(),
                              static_cast<DWORD>((folder.size() + 1) * 2)),
              ERROR_SUCCESS);
  }
  test::ScopedMachineRoot machine_;
  // Must stay below machine_, since members are initialised in declaration order and this one
  // reads its path.
  fs::path c_ = machine_.path() / "C";
};

TEST_F(InstallFolderTest, ValidateInOrderOfTheRules) {
  test::ScopedVariable elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
  // Registered with a trailing backslash, while the case below asks for c:\installed: neither the
  // separator nor the letter case may prevent the match.
  Register(HKEY_LOCAL_MACHINE, u"C:\\Installed\\");
  // C:\Empty\.. counts as the drive root once resolved, so it gets the root's message although the
  // text names a folder. C:\Installed is not empty either, but its registration admits it.
  struct Case {
    std::u16string folder;
    const char16_t* error;  // Null: valid.
  } cases[] = {
      {u"", u"Please choose a valid absolute install folder."},
      {u"Apps\\Brindle", u"Please choose a valid absolute install folder."},
      {u"C:\\", u"Cannot install directly into a drive root."},
      {u"C:\\Empty\\..", u"Cannot install directly into a drive root."},
      {u"C:\\New\\Brindle", nullptr},
      {u"C:\\file.txt", u"Selected path is not a folder."},
      {u"C:\\Empty", nullptr},
      {u"c:\\installed", nullptr},
      {u"C:\\Full", u"Selected folder is not empty. Choose an empty folder or the existing Brindle folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.folder));
    // The marker shows that a valid folder leaves the caller's error text as it was.
    std::u16string error = u"untouched";
    EXPECT_EQ(ValidateInstallFolder(c.folder, &error), c.error == nullptr);
    EXPECT_EQ(error, c.error == nullptr ? u"untouched" : c.error);
  }
}

TEST_F(InstallFolderTest, DefaultIsTheRegisteredThenProgramFiles) {
  EXPECT_EQ(GetDefaultInstallDir(), u"C:\\Program Files\\Brindle");
  // Without the elevated mark the user's hive is consulted, and its value replaces the Program
  // Files default.
  Register(HKEY_CURRENT_USER, u"C:\\Full");
  EXPECT_EQ(GetDefaultInstallDir(), u"C:\\Full");
  EXPECT_TRUE(IsRegisteredInstallLocation(u"C:\\FULL\\"));
  test::ScopedVariable elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
  // Both hives now hold a location; for an elevated process the machine's wins.
  Register(HKEY_LOCAL_MACHINE, u"C:\\Installed");
  EXPECT_EQ(GetDefaultInstallDir(), u"C:\\Installed");
  EXPECT_TRUE(IsRegisteredInstallLocation(u"C:\\Installed"));
}

// The user's own hive must not steer an elevated install into a folder of the user's choice.
TEST_F(InstallFolderTest, ElevatedIgnoresTheUsersHive) {
  Register(HKEY_CURRENT_USER, u"C:\\Full");
  test::ScopedVariable elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
  EXPECT_EQ(GetDefaultInstallDir(), u"C:\\Program Files\\Brindle");
  EXPECT_FALSE(IsRegisteredInstallLocation(u"C:\\Full"));
  std::u16string error;
  // C:\Full holds notes.txt, and with the user's registration ignored nothing excuses that, so it
  // is refused.
  EXPECT_FALSE(ValidateInstallFolder(u"C:\\Full", &error));
}

}  // namespace
}  // namespace brindle
