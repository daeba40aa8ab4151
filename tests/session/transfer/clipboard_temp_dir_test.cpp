/*
 * Real files, folders and symbolic links are built in scoped temporary folders and aged with
 * touch; then the purge runs on the folder's Windows path and the disk is checked for what is
 * left. The last test covers how the folder's path is derived from the console user.
 */
#include "session/transfer/clipboard_temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/machine_model.h"
#include "platform/base/path_mapping.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

// Sets the last write time as touch(1) does (a link's own time with -h).
void Age(const fs::path& path, const char* age, bool linkItself = false) {
  const std::string command =
      std::string("touch ") + (linkItself ? "-h " : "") + "-d '" + age + "' '" + path.string() + "'";
  // A failed ASSERT leaves only this helper, not the calling test, though the test is still marked
  // as failed.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The limit of a day is bracketed by files of 23 and 25 hours. A folder is judged by its own time:
// old-drop goes although inner and x, never aged, are new.
TEST(PurgeClipboardTempDir, DeletesWhatIsOlderThanADayAndFollowsNothing) {
  test::ScopedTempDir temp;
  test::ScopedTempDir outside;
  const fs::path folder = temp.path() / "BrindleClipboard";
  fs::create_directories(folder / "old-drop" / "inner");
  std::ofstream(folder / "old-drop" / "inner" / "x") << "x";
  std::ofstream(folder / "recent.txt") << "x";
  std::ofstream(folder / "stale.txt") << "x";
  fs::create_directory(folder / "recent-drop");
  std::ofstream(outside.path() / "target.txt") << "keep";
  fs::create_symlink(outside.path() / "target.txt", folder / "link.txt");
  fs::create_directory_symlink(outside.path(), folder / "link-dir");
  // Ages are set once the tree is complete, because adding an entry to a folder renews its write
  // time.
  Age(folder / "recent.txt", "23 hours ago");
  Age(folder / "stale.txt", "25 hours ago");
  Age(folder / "old-drop", "3 days ago");
  Age(folder / "recent-drop", "1 hour ago");
  // The target is old enough to be purged, so its survival shows that the links weren't followed.
  Age(outside.path() / "target.txt", "3 days ago");
  Age(folder / "link.txt", "3 days ago", true);
  // The links themselves are old as well, yet they have to stay.
  Age(folder / "link-dir", "3 days ago", true);

  PurgeClipboardTempDir(platform::WindowsPathFromLinux(folder.string()));

  EXPECT_TRUE(fs::exists(folder / "recent.txt"));
  EXPECT_FALSE(fs::exists(folder / "stale.txt"));
  EXPECT_FALSE(fs::exists(folder / "old-drop"));
  EXPECT_TRUE(fs::exists(folder / "recent-drop"));
  EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
  EXPECT_TRUE(fs::is_symlink(folder / "link-dir"));
  EXPECT_TRUE(fs::exists(outside.path() / "target.txt"));
}

// The file behind the link is three days old and would be purged if the folder were entered.
TEST(PurgeClipboardTempDir, AFolderThatIsALinkIsLeftAlone) {
  test::ScopedTempDir temp;
  test::ScopedTempDir outside;
  std::ofstream(outside.path() / "old.txt") << "x";
  Age(outside.path() / "old.txt", "3 days ago");
  fs::create_directory_symlink(outside.path(), temp.path() / "BrindleClipboard");
  PurgeClipboardTempDir(platform::WindowsPathFromLinux((temp.path() / "BrindleClipboard").string()));
  EXPECT_TRUE(fs::exists(outside.path() / "old.txt"));
  // A folder that doesn't exist must simply be tolerated; there is nothing to check afterwards.
  PurgeClipboardTempDir(platform::WindowsPathFromLinux((temp.path() / "missing").string()));
}

// The name in the console-user file, without its line feed, becomes the profile folder in the
// path.
TEST(ClipboardTempDir, BelowTheUsersLocalAppData) {
  test::ScopedMachineRoot root;
  std::ofstream(platform::MachineFolder("session") + "/console-user") << "alice\n";
  std::u16string path;
  std::string error;
  ASSERT_TRUE(ClipboardTempDir(path, &error)) << error;
  EXPECT_EQ(path, u"C:\\Users\\alice\\AppData\\Local\\Temp\\BrindleClipboard");
}

}  // namespace
}  // namespace brindle
