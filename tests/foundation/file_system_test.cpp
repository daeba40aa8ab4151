#include "foundation/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/path.h"
#include "platform/base/path_mapping.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using namespace brindle;

std::u16string Windows(const fs::path& path) { return brindle::platform::WindowsPathFromLinux(path.string()); }

TEST(FileSystemTest, CreateDirectoriesMakesEveryMissingFolder) {
  brindle::test::ScopedMachineRoot machine;
  ASSERT_TRUE(IsDirectory(u"C:\\"));
  bool created = false;
  EXPECT_TRUE(CreateDirectories(u"C:\\x\\y\\z", &created));
  EXPECT_TRUE(created);
  EXPECT_TRUE(fs::is_directory(machine.path() / "C" / "x" / "y" / "z"));
  EXPECT_TRUE(CreateDirectories(u"C:/x/y/z/", &created));
  EXPECT_FALSE(created);
  EXPECT_TRUE(CreateDirectories(u"C:\\x\\.\\w\\..\\v", &created));
  EXPECT_TRUE(created);
  EXPECT_TRUE(fs::is_directory(machine.path() / "C" / "x" / "v"));
  EXPECT_FALSE(fs::exists(machine.path() / "C" / "x" / "w"));
  EXPECT_TRUE(CreateDirectories(u"C:\\"));
}

TEST(FileSystemTest, CreateDirectoriesFailsOnAFile) {
  brindle::test::ScopedTempDir temp;
  std::ofstream(temp.path() / "file") << "x";
  bool created = true;
  EXPECT_FALSE(CreateDirectories(Windows(temp.path() / "file"), &created));
  EXPECT_FALSE(created);
  EXPECT_FALSE(CreateDirectories(Windows(temp.path() / "file" / "below")));
  EXPECT_FALSE(CreateDirectories(u""));
  EXPECT_FALSE(CreateDirectories(u"Q:\\unmapped\\drive"));
}

TEST(FileSystemTest, KindsOfFiles) {
  brindle::test::ScopedTempDir temp;
  std::ofstream(temp.path() / "file") << "x";
  fs::create_directory(temp.path() / "folder");
  fs::create_directory_symlink(temp.path() / "folder", temp.path() / "link");
  const std::u16string root = Windows(temp.path());
  EXPECT_TRUE(IsRegularFile(JoinPath(root, u"file")));
  EXPECT_FALSE(IsDirectory(JoinPath(root, u"file")));
  EXPECT_TRUE(IsDirectory(JoinPath(root, u"folder")));
  EXPECT_FALSE(IsRegularFile(JoinPath(root, u"folder")));
  EXPECT_TRUE(IsDirectory(JoinPath(root, u"link")));
  EXPECT_TRUE(IsReparsePoint(JoinPath(root, u"link")));
  EXPECT_FALSE(IsReparsePoint(JoinPath(root, u"folder")));
  EXPECT_FALSE(IsRegularFile(u"Z:\\dev\\null"));  // A device.
  EXPECT_FALSE(IsRegularFile(u""));
  EXPECT_FALSE(IsDirectory(JoinPath(root, u"missing")));
}

TEST(FileSystemTest, IsDirectoryEmpty) {
  brindle::test::ScopedTempDir temp;
  fs::create_directory(temp.path() / "empty");
  fs::create_directory(temp.path() / "full");
  std::ofstream(temp.path() / "full" / "file") << "x";
  EXPECT_TRUE(IsDirectoryEmpty(Windows(temp.path() / "empty")));
  EXPECT_FALSE(IsDirectoryEmpty(Windows(temp.path() / "full")));
  EXPECT_FALSE(IsDirectoryEmpty(Windows(temp.path() / "full" / "file")));
  EXPECT_FALSE(IsDirectoryEmpty(Windows(temp.path() / "missing")));
}

TEST(FileSystemTest, DeleteFileOrEmptyDir) {
  brindle::test::ScopedTempDir temp;
  fs::create_directory(temp.path() / "empty");
  fs::create_directory(temp.path() / "full");
  std::ofstream(temp.path() / "full" / "file") << "x";
  EXPECT_TRUE(DeleteFileOrEmptyDir(Windows(temp.path() / "empty")));
  EXPECT_FALSE(DeleteFileOrEmptyDir(Windows(temp.path() / "full")));
  EXPECT_TRUE(DeleteFileOrEmptyDir(Windows(temp.path() / "full" / "file")));
  EXPECT_FALSE(DeleteFileOrEmptyDir(Windows(temp.path() / "missing")));
  EXPECT_FALSE(DeleteFileOrEmptyDir(u""));
}

TEST(FileSystemTest, DeleteTreeOfAReadOnlyFile) {
  brindle::test::ScopedTempDir temp;
  std::ofstream(temp.path() / "file") << "x";
  fs::permissions(temp.path() / "file", fs::perms::owner_read);
  EXPECT_TRUE(DeleteTree(Windows(temp.path() / "file")));
  EXPECT_FALSE(fs::exists(temp.path() / "file"));
}

}  // namespace
