#include "platform/kernel32/file_durability.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;

class FileDurabilityTest : public ::testing::Test {
 protected:
  std::u16string Windows(const std::string& name) const {
    return brindle::platform::WindowsPathFromLinux((dir_.path() / name).string());
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_.path() / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream file(dir_.path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  brindle::test::ScopedTempDir dir_;
};

TEST_F(FileDurabilityTest, FlushNeedsWriteAccess) {
  Write("a", "12345");
  HANDLE reader = CreateFileW(Windows("a").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FlushFileBuffers(reader));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(reader);
  HANDLE writer = CreateFileW(Windows("a").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FlushFileBuffers(writer));
  CloseHandle(writer);
  EXPECT_FALSE(FlushFileBuffers(writer));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileDurabilityTest, MoveRules) {
  Write("from", "new");
  Write("to", "old");
  EXPECT_FALSE(MoveFileExW(Windows("from").c_str(), Windows("to").c_str(), MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Read("to"), "old");
  ASSERT_TRUE(MoveFileExW(Windows("from").c_str(), Windows("to").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(Read("to"), "new");
  EXPECT_FALSE(fs::exists(dir_.path() / "from"));
  EXPECT_FALSE(MoveFileExW(Windows("from").c_str(), Windows("to").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  fs::create_directory(dir_.path() / "folder");
  EXPECT_FALSE(MoveFileExW(Windows("to").c_str(), Windows("folder").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A link is moved itself; its target stays where it is.
  fs::create_symlink(dir_.path() / "to", dir_.path() / "link");
  ASSERT_TRUE(MoveFileExW(Windows("link").c_str(), Windows("moved").c_str(), 0));
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "moved"));
  EXPECT_EQ(Read("to"), "new");
  ASSERT_TRUE(MoveFileExW(Windows("to").c_str(), Windows("renamed").c_str(), 0));
  EXPECT_EQ(Read("renamed"), "new");
}

}  // namespace
