#include "foundation/path_normalization.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text.h"

namespace {

using namespace brindle;

TEST(PathNormalizationTest, NormalizePath) {
  struct Case {
    std::u16string path, expected;
  } cases[] = {
      {u"C:\\a\\.\\b\\..\\c\\", u"C:\\a\\c"},
      {u"C:\\..\\x", u"C:\\x"},
      {u"..\\a\\..\\..\\b", u"..\\..\\b"},
      {u"C:a\\..\\b", u"C:b"},
      {u"", u""},
      {u".", u"."},
      {u"a\\..", u"."},
      {u"C:/a//b/", u"C:\\a\\b"},
      {u"C:\\\\\\a", u"C:\\a"},
      {u"\\\\server\\share\\x\\..\\..\\y", u"\\\\server\\share\\y"},
      {u"//server/share", u"\\\\server\\share\\"},
      {u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\b"},
      {u"\\\\.\\pipe\\x", u"\\\\.\\pipe\\x"},
      {u"\\a\\..\\..\\b", u"\\b"},
      {u"C:..\\x", u"C:..\\x"},
      {u"C:\\", u"C:\\"},
      {u"C:", u"C:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path));
    EXPECT_EQ(NormalizePath(c.path), c.expected);
  }
}

TEST(PathNormalizationTest, TrimTrailingSeparators) {
  struct Case {
    std::u16string path, expected;
  } cases[] = {
      {u"C:\\a\\\\", u"C:\\a"}, {u"C:\\", u"C:\\"}, {u"C:\\\\", u"C:\\"}, {u"a/", u"a"}, {u"\\", u"\\"},
      {u"\\\\server\\share\\", u"\\\\server\\share\\"}, {u"", u""}, {u"\\\\?\\C:\\", u"\\\\?\\C:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path));
    EXPECT_EQ(TrimTrailingSeparators(c.path), c.expected);
  }
}

TEST(PathNormalizationTest, IsDriveRoot) {
  struct Case {
    std::u16string path;
    bool expected;
  } cases[] = {
      {u"C:\\", true},  {u"c:/", true},    {u"C:\\x\\..", true}, {u"C:\\x", false},
      {u"D:\\\\", true}, {u"C:\\x\\", false}, {u"\\\\server\\share\\", true}, {u"x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path));
    EXPECT_EQ(IsDriveRoot(c.path), c.expected);
  }
}

TEST(PathNormalizationTest, IsSafeRelativePath) {
  struct Case {
    std::u16string path;
    bool expected;
  } cases[] = {
      {u"a\\..\\b", false}, {u".\\a", false},          {u"\\a", false},        {u"C:a", false},
      {u"", false},         {u"Web\\index.html", true}, {u"a/b/c.txt", true},   {u"..", false},
      {u"a\\.", false},     {u"/a", false},            {u"C:\\a", false},      {u"\\\\server\\s", false},
      {u"a..b\\c", true},   {u"a\\\\b", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path));
    EXPECT_EQ(IsSafeRelativePath(c.path), c.expected);
  }
}

}  // namespace
