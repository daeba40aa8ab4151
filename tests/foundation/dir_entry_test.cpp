#include "foundation/dir_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using namespace brindle;

std::u16string Windows(const fs::path& path) { return brindle::platform::WindowsPathFromLinux(path.string()); }

void WriteFile(const fs::path& path, const std::string& text = "x") { std::ofstream(path) << text; }

// root/{a.txt, b/{c.txt, d/e.txt}, f/g.txt, link_dir -> outside, link_file -> outside/secret.txt, Z_last/}
class WalkTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path() / "root";
    outside_ = temp_.path() / "outside";
    fs::create_directories(root_ / "b" / "d");
    fs::create_directories(root_ / "f");
    fs::create_directories(root_ / "Z_last");
    fs::create_directories(outside_);
    WriteFile(root_ / "a.txt");
    WriteFile(root_ / "b" / "c.txt");
    WriteFile(root_ / "b" / "d" / "e.txt");
    WriteFile(root_ / "f" / "g.txt");
    WriteFile(outside_ / "secret.txt");
    fs::create_directory_symlink(outside_, root_ / "link_dir");
    fs::create_symlink(outside_ / "secret.txt", root_ / "link_file");
  }

  brindle::test::ScopedTempDir temp_;
  fs::path root_, outside_;
};

TEST_F(WalkTreeTest, ReportsEachFolderBeforeEnteringItsSubfoldersLastFoundFirst) {
  std::vector<std::string> seen;
  EXPECT_TRUE(ForEachFileInTree(Windows(root_), [&](const DirEntry& entry) {
    seen.push_back(WideToUtf8(entry.relativePath));
    EXPECT_EQ(entry.fullPath, JoinPath(Windows(root_), entry.relativePath));
    EXPECT_EQ(entry.name, PathFileName(entry.relativePath));
    EXPECT_NE(entry.lastWriteTime, 0u);
  }));
  const std::vector<std::string> expected = {"a.txt",    "b",         "f",         "link_dir", "link_file",
                                             "Z_last",   "f\\g.txt",  "b\\c.txt",  "b\\d",     "b\\d\\e.txt"};
  EXPECT_EQ(seen, expected);
}

TEST_F(WalkTreeTest, LinksAreReportedAsReparsePointsAndNotEntered) {
  std::vector<DirEntry> links;
  ForEachFileInTree(Windows(root_), [&](const DirEntry& entry) {
    EXPECT_EQ(WideToUtf8(entry.relativePath).find("secret"), std::string::npos);
    if (IsDirEntryReparsePoint(entry)) links.push_back(entry);
  });
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].name, u"link_dir");
  EXPECT_TRUE(IsDirEntryDirectory(links[0]));
  EXPECT_EQ(links[1].name, u"link_file");
  EXPECT_FALSE(IsDirEntryDirectory(links[1]));
  EXPECT_TRUE(IsDirEntryRegularFile(links[1]));
}

TEST_F(WalkTreeTest, StoppableWalkEndsAtOnceWithTrue) {
  int count = 0;
  EXPECT_TRUE(ForEachFileInTreeWhile(Windows(root_), [&](const DirEntry&) { return ++count < 3; }));
  EXPECT_EQ(count, 3);
}

TEST_F(WalkTreeTest, ListingsThatCannotStartFailTheWalk) {
  EXPECT_FALSE(ForEachFileInTree(Windows(root_ / "missing"), [](const DirEntry&) {}));
  EXPECT_FALSE(ForEachFileInTree(Windows(root_ / "a.txt"), [](const DirEntry&) {}));
  EXPECT_TRUE(ForEachFileInTree(Windows(root_ / "Z_last"), [](const DirEntry&) { ADD_FAILURE(); }));
  EXPECT_FALSE(ForEachEntryInDir(Windows(root_ / "missing"), [](const DirEntry&) { return true; }));
}

TEST_F(WalkTreeTest, ForEachEntryInDirListsOneLevel) {
  std::vector<std::u16string> names;
  EXPECT_TRUE(ForEachEntryInDir(Windows(root_), [&](const DirEntry& entry) {
    EXPECT_EQ(entry.relativePath, entry.name);
    names.push_back(entry.name);
    return true;
  }));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a.txt", u"b", u"f", u"link_dir", u"link_file", u"Z_last"}));
  int count = 0;
  EXPECT_TRUE(ForEachEntryInDir(Windows(root_), [&](const DirEntry&) { return ++count < 2; }));
  EXPECT_EQ(count, 2);
}

TEST_F(WalkTreeTest, DeleteTreeRemovesLinksButNotWhatTheyLeadTo) {
  fs::permissions(root_ / "f" / "g.txt", fs::perms::owner_read | fs::perms::group_read);
  fs::permissions(root_ / "b" / "d", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(DeleteTree(Windows(root_)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_)));
  EXPECT_TRUE(fs::exists(outside_ / "secret.txt"));
}

TEST_F(WalkTreeTest, DeleteTreeOnALinkRemovesOnlyTheLink) {
  EXPECT_TRUE(DeleteTree(Windows(root_ / "link_dir")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "link_dir")));
  EXPECT_TRUE(DeleteTree(Windows(root_ / "link_file")));
  EXPECT_TRUE(fs::exists(outside_ / "secret.txt"));
}

TEST_F(WalkTreeTest, DeleteTreeOfNothing) {
  EXPECT_TRUE(DeleteTree(Windows(root_ / "never")));
  EXPECT_FALSE(DeleteTree(u""));
  // A folder on the way that is a file: the path cannot exist.
  EXPECT_TRUE(DeleteTree(Windows(root_ / "a.txt" / "x")));
}

}  // namespace
