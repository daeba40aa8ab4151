#include "foundation/path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/text.h"
#include "platform/base/path_mapping.h"
#include "tests/support/test_environment.h"

namespace {

using namespace brindle;

std::string Show(std::u16string_view text) { return WideToUtf8(text); }

TEST(PathTest, IsAbsolutePath) {
  struct Case {
    std::u16string path;
    bool expected;
  } cases[] = {
      {u"C:\\x", true}, {u"c:/", true},    {u"C:", false},  {u"C:x", false}, {u"\\\\server", true},
      {u"//x", true},   {u"\\x", false},   {u"x\\y", false}, {u"", false},   {u"1:\\x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.path));
    EXPECT_EQ(IsAbsolutePath(c.path), c.expected);
  }
}

TEST(PathTest, PathRoot) {
  struct Case {
    std::u16string path, expected;
  } cases[] = {
      {u"\\\\?\\C:\\x", u"\\\\?\\C:\\"},
      {u"\\\\?\\UNC\\server\\share", u"\\\\?\\"},
      {u"\\\\.\\pipe\\name", u"\\\\.\\"},
      {u"\\\\server\\share\\dir", u"\\\\server\\share\\"},
      {u"//server/share", u"\\\\server\\share\\"},
      {u"\\\\server", u"\\\\"},
      {u"C:x", u"C:"},
      {u"C:/x", u"C:\\"},
      {u"C:\\", u"C:\\"},
      {u"C:", u"C:"},
      {u"\\dir", u"\\"},
      {u"/dir", u"\\"},
      {u"dir\\x", u""},
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.path));
    EXPECT_EQ(PathRoot(c.path), c.expected);
  }
}

TEST(PathTest, JoinPath) {
  struct Case {
    std::u16string directory, relative, expected;
  } cases[] = {
      {u"C:\\dir\\\\", u"\\sub", u"C:\\dir\\sub"},
      {u"C:\\", u"x", u"C:\\x"},
      {u"C:", u"x", u"C:x"},
      {u"C:\\a", u"D:\\y", u"D:\\y"},
      {u"C:\\a", u"\\\\server\\share", u"\\\\server\\share"},
      {u"", u"x", u"x"},
      {u"C:\\a", u"", u"C:\\a"},
      {u"C:/a/", u"b/c", u"C:/a\\b/c"},
      {u"\\\\server\\share\\", u"x", u"\\\\server\\share\\x"},
      {u"rel", u"x", u"rel\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.directory) + " + " + Show(c.relative));
    EXPECT_EQ(JoinPath(c.directory, c.relative), c.expected);
  }
}

TEST(PathTest, ParentPath) {
  struct Case {
    std::u16string path, expected;
  } cases[] = {
      {u"C:\\a\\b", u"C:\\a"},
      {u"C:\\a", u"C:\\"},
      {u"C:\\", u"C:\\"},
      {u"C:\\a\\\\b\\\\", u"C:\\a"},
      {u"\\\\server\\share\\dir", u"\\\\server\\share\\"},
      {u"name", u""},
      {u"", u""},
      {u"C:x", u"C:"},
      {u"\\a", u"\\"},
      {u"a\\b", u"a"},
      {u"\\\\?\\C:\\x", u"\\\\?\\C:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.path));
    EXPECT_EQ(ParentPath(c.path), c.expected);
  }
}

TEST(PathTest, PathFileNameAndExtension) {
  EXPECT_EQ(PathFileName(u"C:\\a\\b.txt"), u"b.txt");
  EXPECT_EQ(PathFileName(u"C:/a/b"), u"b");
  EXPECT_EQ(PathFileName(u"name"), u"name");
  EXPECT_EQ(PathFileName(u"C:\\a\\"), u"");
  EXPECT_EQ(PathFileName(u""), u"");
  struct Case {
    std::u16string path, expected;
  } cases[] = {
      {u"index.html", u".html"}, {u"a\\b.tar.gz", u".gz"}, {u".profile", u""}, {u".", u""},
      {u"..", u""},              {u"name", u""},           {u"", u""},         {u"a.b\\c", u""},
      {u"a.", u"."},             {u"..x", u".x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.path));
    EXPECT_EQ(PathExtension(c.path), c.expected);
  }
}

TEST(PathTest, PathExistsOnTheFileSystem) {
  brindle::test::ScopedTempDir folder;
  std::ofstream(folder.path() / "file.txt") << "x";
  const std::u16string root = brindle::platform::WindowsPathFromLinux(folder.path().string());
  EXPECT_TRUE(PathExists(root));
  EXPECT_TRUE(PathExists(JoinPath(root, u"file.txt")));
  EXPECT_FALSE(PathExists(JoinPath(root, u"missing")));
  EXPECT_FALSE(PathExists(u""));
}

TEST(PathTest, ExeDirectoryIsTheTestProgramsFolder) {
  const std::u16string expected =
      brindle::platform::WindowsPathFromLinux(std::filesystem::canonical("/proc/self/exe").parent_path().string());
  EXPECT_EQ(ExeDirectory(), expected);
}

}  // namespace
