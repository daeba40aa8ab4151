#include "platform/kernel32/file_information.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/scoped_handle.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "tests/support/file_contents.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

class FileInformationTest : public ::testing::Test {
 protected:
  std::u16string Windows(const std::string& name) const {
    return platform::WindowsPathFromLinux((temp_.path() / name).string());
  }
  HANDLE Open(const std::string& name, DWORD access, DWORD disposition, DWORD flags = 0) const {
    return CreateFileW(Windows(name).c_str(), access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
  }
  test::ScopedTempDir temp_;
};

TEST_F(FileInformationTest, ADispositionDeletesTheHandlesOwnFileAtClose) {
  FILE_DISPOSITION_INFO remove{TRUE};
  {
    const ScopedHandle file(ValidHandleOrNull(Open("partial", GENERIC_WRITE | DELETE, CREATE_NEW)));
    ASSERT_TRUE(file);
    ASSERT_TRUE(SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof(remove)));
    EXPECT_TRUE(fs::exists(temp_.path() / "partial"));  // only at close
  }
  EXPECT_FALSE(fs::exists(temp_.path() / "partial"));

  {
    const ScopedHandle file(ValidHandleOrNull(Open("kept", GENERIC_WRITE | DELETE, CREATE_NEW)));
    ASSERT_TRUE(SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof(remove)));
    FILE_DISPOSITION_INFO keep{FALSE};
    ASSERT_TRUE(SetFileInformationByHandle(file.get(), FileDispositionInfo, &keep, sizeof(keep)));
  }
  EXPECT_TRUE(fs::exists(temp_.path() / "kept"));
}

TEST_F(FileInformationTest, AFileThatTookTheNameMeanwhileStays) {
  FILE_DISPOSITION_INFO remove{TRUE};
  {
    const ScopedHandle file(ValidHandleOrNull(Open("name", GENERIC_WRITE | DELETE, CREATE_NEW)));
    ASSERT_TRUE(SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof(remove)));
    fs::rename(temp_.path() / "name", temp_.path() / "moved");
    std::ofstream(temp_.path() / "name") << "someone else's";
  }
  EXPECT_EQ(test::ReadFileBytes(temp_.path() / "name"), "someone else's");
}

TEST_F(FileInformationTest, DispositionNeedsDeleteAccessAndItsRecord) {
  FILE_DISPOSITION_INFO remove{TRUE};
  const ScopedHandle file(ValidHandleOrNull(Open("plain", GENERIC_WRITE, CREATE_NEW)));
  EXPECT_FALSE(SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof(remove)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  EXPECT_FALSE(SetFileInformationByHandle(file.get(), FileBasicInfo, &remove, sizeof(remove)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetFileInformationByHandle(nullptr, FileDispositionInfo, &remove, sizeof(remove)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileInformationTest, AttributesAndSizeByName) {
  std::ofstream(temp_.path() / "data") << "12345";
  fs::create_directory(temp_.path() / "folder");
  fs::create_symlink(temp_.path() / "data", temp_.path() / "link");
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(Windows("data").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), 0u);
  ASSERT_TRUE(GetFileAttributesExW(Windows("folder").c_str(), GetFileExInfoStandard, &data));
  EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(data.nFileSizeLow, 0u);
  ASSERT_TRUE(GetFileAttributesExW(Windows("link").c_str(), GetFileExInfoStandard, &data));
  EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_FALSE(GetFileAttributesExW(Windows("missing").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(GetFileAttributesExW(Windows("missing/deeper").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileInformationTest, OpeningTheReparsePointReadsFilesAndOnlyQueriesLinks) {
  std::ofstream(temp_.path() / "data") << "12345";
  fs::create_symlink(temp_.path() / "data", temp_.path() / "link");
  char buffer[8] = {};
  DWORD read = 0;
  {
    const ScopedHandle file(ValidHandleOrNull(Open("data", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT)));
    ASSERT_TRUE(file);
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(read, 5u);
  }
  const ScopedHandle link(ValidHandleOrNull(Open("link", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT)));
  ASSERT_TRUE(link);
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(link.get(), &info));
  EXPECT_NE(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_FALSE(ReadFile(link.get(), buffer, sizeof(buffer), &read, nullptr));
}

}  // namespace
}  // namespace brindle
