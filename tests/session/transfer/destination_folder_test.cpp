/*
 * The string functions, which turn final paths into plain ones and make grant keys, are checked on
 * literals alone. Folder validation and the small disk steps run against a real temporary tree,
 * whose Linux paths are converted to Windows form before each call.
 */
#include "session/transfer/destination_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/path_identity.h"
#include "foundation/text.h"
#include "platform/base/path_mapping.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

std::u16string Windows(const fs::path& path) { return platform::WindowsPathFromLinux(path.string()); }

TEST(PlainFinalPath, EveryFinalPathForm) {
  struct Case {
    const char16_t* finalPath;
    const char16_t* plain;
  } cases[] = {
      {u"\\\\?\\C:\\Users\\me\\Documents", u"C:\\Users\\me\\Documents"},
      {u"\\\\?\\C:\\", u"C:\\"},
      {u"\\\\?\\UNC\\server\\share\\folder", u"\\\\server\\share\\folder"},
      {u"\\\\?\\UNC\\server\\share", u"\\\\server\\share"},
      {u"\\\\?\\Volume{0b1a}\\x", u"\\\\?\\Volume{0b1a}\\x"},
      {u"C:\\already\\plain", u"C:\\already\\plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.finalPath));
    EXPECT_EQ(PlainFinalPath(c.finalPath), c.plain);
  }
}

TEST(FolderGrantKey, FoldsCaseAndTrailingSeparators) {
  EXPECT_EQ(FolderGrantKey(u"C:\\Users\\Me\\Photos\\"), u"c:\\users\\me\\photos");
  EXPECT_EQ(FolderGrantKey(u"C:\\Users\\Me\\Photos//"), u"c:\\users\\me\\photos");
  EXPECT_EQ(FolderGrantKey(u"C:\\"), u"c:\\");
  EXPECT_EQ(FolderGrantKey(u"\\\\Server\\Share\\"), u"\\\\server\\share");
}

// The link points to a real folder, so if it is refused, that is for being a link.
class ValidateAbsoluteFolderTest : public ::testing::Test {
 protected:
  ValidateAbsoluteFolderTest() {
    fs::create_directories(temp_.path() / "Photos" / "inner");
    std::ofstream(temp_.path() / "file.txt") << "x";
    fs::create_directory_symlink(temp_.path() / "Photos", temp_.path() / "link");
  }
  test::ScopedTempDir temp_;
};

TEST_F(ValidateAbsoluteFolderTest, ARealFolderGivesItsFinalPath) {
  std::u16string finalPath;
  // A trailing backslash is accepted and doesn't show in the final path.
  ASSERT_TRUE(ValidateAbsoluteFolder(Windows(temp_.path() / "Photos") + u"\\", finalPath));
  // Compared with the canonical path because the temporary folder may itself lie behind a link.
  EXPECT_EQ(finalPath, Windows(fs::canonical(temp_.path() / "Photos")));
  // Forward slashes have to give the same final path as backslashes.
  const std::u16string forward = ReplaceAll(Windows(temp_.path() / "Photos" / "inner"), u"\\", u"/");
  ASSERT_TRUE(ValidateAbsoluteFolder(forward, finalPath));
  EXPECT_EQ(finalPath, Windows(fs::canonical(temp_.path() / "Photos" / "inner")));
}

// In turn: a file, a link, a missing folder, a path with "..", a relative name, a network share, a
// drive without a root and a drive that isn't a letter. The ".." path leads to an existing folder
// and is refused for its form.
TEST_F(ValidateAbsoluteFolderTest, RefusesWhatIsNotARealAbsoluteFolder) {
  const std::u16string base = Windows(temp_.path());
  for (const std::u16string& path : {base + u"\\file.txt", base + u"\\link", base + u"\\missing",
                                     base + u"\\Photos\\inner\\..\\inner", std::u16string(u"Photos"),
                                     std::u16string(u"\\\\server\\share"), std::u16string(u"C:"),
                                     std::u16string(u"1:\\")}) {
    SCOPED_TRACE(WideToUtf8(path));
    std::u16string finalPath;
    EXPECT_FALSE(ValidateAbsoluteFolder(path, finalPath));
  }
}

// A missing path and a link give the same answer, a real folder the opposite. Creation tells a new
// folder from an existing one and makes no parents, so a path below a missing folder fails.
TEST_F(ValidateAbsoluteFolderTest, SmallDiskSteps) {
  const std::u16string base = Windows(temp_.path());
  EXPECT_TRUE(IsMissingOrReparsePoint(base + u"\\missing"));
  EXPECT_TRUE(IsMissingOrReparsePoint(base + u"\\link"));
  EXPECT_FALSE(IsMissingOrReparsePoint(base + u"\\Photos"));
  EXPECT_EQ(TryCreateDirectory(base + u"\\new"), CreateDirectoryResult::kCreated);
  EXPECT_EQ(TryCreateDirectory(base + u"\\new"), CreateDirectoryResult::kAlreadyExists);
  EXPECT_EQ(TryCreateDirectory(base + u"\\missing\\deeper"), CreateDirectoryResult::kFailed);
}

}  // namespace
}  // namespace brindle
