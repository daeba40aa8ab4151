#include "foundation/path_identity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/path.h"
#include "foundation/text.h"
#include "platform/base/path_mapping.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using namespace brindle;

std::u16string Windows(const fs::path& path) { return brindle::platform::WindowsPathFromLinux(path.string()); }

class PathIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    real_ = fs::canonical(temp_.path());
    fs::create_directories(real_ / "Folder" / "inner");
    std::ofstream(real_ / "Folder" / "file.txt") << "x";
    std::ofstream(real_ / "other.txt") << "y";
    fs::create_directory_symlink(real_ / "Folder", real_ / "link");
  }
  brindle::test::ScopedTempDir temp_;
  fs::path real_;
};

TEST_F(PathIdentityTest, GetFinalPathResolvesLinksAndDropsPrefixes) {
  const std::u16string folder = Windows(real_ / "Folder");
  EXPECT_EQ(GetFinalPath(Windows(real_ / "link")), folder);
  EXPECT_EQ(GetFinalPath(Windows(real_ / "link") + u"\\inner\\..\\file.txt"), folder + u"\\file.txt");
  EXPECT_EQ(GetFinalPath(folder + u"\\"), folder);
  EXPECT_EQ(GetFinalPath(u"\\\\?\\" + folder), folder);
  EXPECT_EQ(GetFinalPath(Windows(real_ / "missing")), u"");
  EXPECT_EQ(GetFinalPath(u""), u"");
  EXPECT_EQ(GetFinalPath(u"Z:\\"), u"Z:\\");
}

TEST_F(PathIdentityTest, GetFinalPathOnDriveC) {
  brindle::test::ScopedMachineRoot machine;
  fs::create_directories(machine.path() / "C" / "Program Files");
  EXPECT_EQ(GetFinalPath(u"c:/Program Files/"), u"C:\\Program Files");
  EXPECT_EQ(GetFinalPath(u"C:\\"), u"C:\\");
}

TEST_F(PathIdentityTest, GetCanonicalPathAppendsMissingComponents) {
  const std::u16string folder = Windows(real_ / "Folder");
  EXPECT_EQ(GetCanonicalPath(Windows(real_ / "link") + u"\\new\\deeper"), folder + u"\\new\\deeper");
  EXPECT_EQ(GetCanonicalPath(Windows(real_ / "link")), folder);
  EXPECT_EQ(GetCanonicalPath(u"Q:\\no\\such\\..\\drive"), u"Q:\\no\\drive");
  EXPECT_EQ(GetCanonicalPath(u""), u"");
  EXPECT_EQ(GetCanonicalPathNoTrailing(u"Q:\\a\\"), u"Q:\\a");
  EXPECT_EQ(GetCanonicalPathNoTrailing(u"Q:\\"), u"Q:\\");
}

TEST_F(PathIdentityTest, SameFileAndSamePath) {
  const std::u16string folder = Windows(real_ / "Folder");
  EXPECT_TRUE(IsSameFile(folder, Windows(real_ / "link")));
  EXPECT_TRUE(IsSameFile(folder + u"\\file.txt", Windows(real_ / "link" / "file.txt")));
  EXPECT_FALSE(IsSameFile(folder + u"\\file.txt", Windows(real_ / "other.txt")));
  EXPECT_FALSE(IsSameFile(folder, Windows(real_ / "missing")));
  EXPECT_FALSE(IsSameFile(u"", folder));
  // Another case and a trailing separator: one folder for Windows, which compares names so.
  std::u16string upper = folder;
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  EXPECT_TRUE(IsSamePath(folder, upper + u"\\"));
  EXPECT_TRUE(IsSamePath(folder, Windows(real_ / "link")));
  EXPECT_TRUE(IsSamePath(u"Q:\\Missing\\a", u"q:/missing/x/../A/"));
  EXPECT_FALSE(IsSamePath(folder, Windows(real_ / "other.txt")));
  EXPECT_FALSE(IsSamePath(u"", u""));
}

TEST_F(PathIdentityTest, TempDirectoryComesFromTmpdir) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", (real_.string() + "/").c_str(), 1);
  EXPECT_EQ(GetTempDirectory(), Windows(real_));
  old ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
}

TEST_F(PathIdentityTest, ModulePathIsTheRunningProgram) {
  const fs::path self = fs::canonical("/proc/self/exe");
  if (std::getenv("BRINDLE_EXPECT_LONG_MODULE_PATH")) {
    // Started below by the long-path test: the name does not fit 260 characters.
    EXPECT_EQ(GetModulePath(), u"");
    EXPECT_EQ(GetModuleDirectory(), u"");
    EXPECT_EQ(ExeDirectory(), Windows(self.parent_path()));
    return;
  }
  EXPECT_EQ(GetModulePath(), Windows(self));
  EXPECT_EQ(GetModuleDirectory(), Windows(self.parent_path()));
}

TEST_F(PathIdentityTest, ModulePathLongerThanTheBufferIsAFailure) {
  if (std::getenv("BRINDLE_EXPECT_LONG_MODULE_PATH")) GTEST_SKIP();
  fs::path deep = real_;
  while (deep.string().size() < 300) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  const fs::path copy = deep / "copy_of_test";
  fs::copy_file("/proc/self/exe", copy);
  const std::string command = "BRINDLE_EXPECT_LONG_MODULE_PATH=1 '" + copy.string() +
                              "' --gtest_filter=PathIdentityTest.ModulePathIsTheRunningProgram > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
