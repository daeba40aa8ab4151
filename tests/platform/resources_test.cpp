#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/kernel32/embedded_resources.h"
#include "platform/kernel32/winbase_resource.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace {

std::vector<BYTE> ReadIcoFile() {
  std::ifstream file(brindle::test::SourceDir() / "app/resources/brindle.ico", std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(ResourcesTest, IconGroupAndTheLargestImage) {
  static const std::vector<BYTE> ico = ReadIcoFile();  // registered bytes live as long as the process
  ASSERT_GT(ico.size(), 6u);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(101), RT_GROUP_ICON), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  ASSERT_TRUE(brindle::platform::RegisterIconResource(101, ico.data(), ico.size(), 1));
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_GROUP_ICON), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

  HRSRC group = FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const WORD count = ico[4] | (ico[5] << 8);
  EXPECT_EQ(SizeofResource(nullptr, group), 6u + 14u * count);
  auto* directory = static_cast<PBYTE>(LockResource(LoadResource(nullptr, group)));
  ASSERT_NE(directory, nullptr);

  const int id = LookupIconIdFromDirectoryEx(directory, TRUE, 256, 256, LR_DEFAULTCOLOR);
  EXPECT_EQ(id, count);  // the 256 px image comes last
  HRSRC image = FindResourceW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(id)), RT_ICON);
  ASSERT_NE(image, nullptr);
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, image)));
  ASSERT_GT(SizeofResource(nullptr, image), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // A size between two images takes the next larger one; a cursor directory is refused.
  EXPECT_EQ(LookupIconIdFromDirectoryEx(directory, TRUE, 40, 40, LR_DEFAULTCOLOR), 4);
  EXPECT_EQ(LookupIconIdFromDirectoryEx(directory, FALSE, 32, 32, LR_DEFAULTCOLOR), 0);
}

TEST(ResourcesTest, MalformedIconFilesAreRefused) {
  const BYTE truncated[] = {0, 0, 1, 0, 2, 0};
  EXPECT_FALSE(brindle::platform::RegisterIconResource(7, truncated, sizeof(truncated), 50));
  const BYTE wrongType[] = {0, 0, 2, 0, 0, 0};
  EXPECT_FALSE(brindle::platform::RegisterIconResource(7, wrongType, sizeof(wrongType), 50));
}

}  // namespace
