#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/advapi32/security_record.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using brindle::platform::WindowsPathFromLinux;

class FileApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = WindowsPathFromLinux(fs::canonical(temp_.path()).string());
    fs::create_directory(temp_.path() / "folder");
    std::ofstream(temp_.path() / "folder" / "one.txt") << "1";
    std::ofstream(temp_.path() / "folder" / "Two.TXT") << "22";
    std::ofstream(temp_.path() / "folder" / "three.log") << "333";
  }
  std::u16string Path(const std::u16string& relative) const { return root_ + u"\\" + relative; }

  brindle::test::ScopedTempDir temp_;
  std::u16string root_;
};

HANDLE Open(const std::u16string& path, DWORD access, DWORD disposition, DWORD flags = 0) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
}

TEST_F(FileApiTest, CreateReadWriteAndDispositions) {
  const std::u16string file = Path(u"new.bin");
  HANDLE h = Open(file, GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "hello", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  char buffer[8];
  DWORD read = 99;
  EXPECT_FALSE(ReadFile(h, buffer, sizeof(buffer), &read, nullptr));  // Opened for writing only.
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(h));

  EXPECT_EQ(Open(file, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  h = Open(file, GENERIC_READ, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(ReadFile(h, buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "hello");
  EXPECT_TRUE(ReadFile(h, buffer, sizeof(buffer), &read, nullptr));  // The end: success with 0 bytes.
  EXPECT_EQ(read, 0u);
  CloseHandle(h);
  h = Open(file, GENERIC_WRITE, CREATE_ALWAYS);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  EXPECT_EQ(fs::file_size(temp_.path() / "new.bin"), 0u);

  EXPECT_EQ(Open(Path(u"missing"), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open(Path(u"missing\\x"), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Open(u"Q:\\x", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileApiTest, FoldersNeedBackupSemantics) {
  EXPECT_EQ(Open(Path(u"folder"), 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE h = Open(Path(u"folder"), 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_TRUE(GetFileInformationByHandle(h, &info));
  EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  WCHAR small[4];
  const std::u16string expected = u"\\\\?\\" + Path(u"folder");
  EXPECT_EQ(GetFinalPathNameByHandleW(h, small, 4, 0), expected.size() + 1);  // The size with the terminator.
  WCHAR full[1024];
  EXPECT_EQ(GetFinalPathNameByHandleW(h, full, 1024, 0), expected.size());
  EXPECT_EQ(std::u16string(full), expected);
  EXPECT_FALSE(FindClose(h));  // Not a search handle.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(h);
}

TEST_F(FileApiTest, ReadOnlyFilesRefuseWritesAndDeletion) {
  const std::u16string file = Path(u"folder\\one.txt");
  EXPECT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Open(file, GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileW(file.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(file.c_str()));
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileApiTest, FolderCreationAndRemoval) {
  const std::u16string folder = Path(u"folder");
  EXPECT_FALSE(CreateDirectoryW(folder.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(Path(u"a\\b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryW(Path(u"folder\\one.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(DeleteFileW(folder.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  fs::create_directory_symlink(temp_.path() / "folder", temp_.path() / "link");
  EXPECT_EQ(GetFileAttributesW(Path(u"link").c_str()), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_TRUE(RemoveDirectoryW(Path(u"link").c_str()));
  EXPECT_TRUE(fs::exists(temp_.path() / "folder" / "one.txt"));
  EXPECT_EQ(GetFileAttributesW(u"Z:\\dev\\null") & FILE_ATTRIBUTE_DEVICE, FILE_ATTRIBUTE_DEVICE);
}

TEST_F(FileApiTest, FindFilesWithWildcards) {
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileExW(Path(u"folder\\*.txt").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::u16string names = data.cFileName;
  while (FindNextFileW(search, &data)) names += u"," + std::u16string(data.cFileName);
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_EQ(names, u"one.txt,Two.TXT");
  EXPECT_TRUE(FindClose(search));
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  search = FindFirstFileExW(Path(u"folder\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u".");
  FindClose(search);
  EXPECT_EQ(FindFirstFileExW(Path(u"folder\\*.exe").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileExW(Path(u"none\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirstFileExW(Path(u"folder\\one.txt\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                             nullptr, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST_F(FileApiTest, FullAndTemporaryPaths) {
  WCHAR buffer[512];
  LPWSTR filePart = nullptr;
  EXPECT_EQ(GetFullPathNameW(u"C:x\\.\\y", 512, buffer, &filePart), 6u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\x\\y");
  EXPECT_EQ(std::u16string(filePart), u"y");
  EXPECT_EQ(GetFullPathNameW(u"Z:/a/../b/", 512, buffer, &filePart), 5u);
  EXPECT_EQ(std::u16string(buffer), u"Z:\\b\\");
  EXPECT_EQ(filePart, nullptr);
  EXPECT_EQ(GetFullPathNameW(u"Z:\\abc", 3, buffer, nullptr), 7u);  // The size with the terminator.
  const std::u16string cwd = WindowsPathFromLinux(fs::current_path().string());
  const DWORD length = GetFullPathNameW(u"rel\\x", 512, buffer, nullptr);
  EXPECT_EQ(std::u16string(buffer, length), (cwd.back() == u'\\' ? cwd : cwd + u"\\") + u"rel\\x");
  EXPECT_EQ(GetFullPathNameW(u"", 512, buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  const DWORD tempLength = GetTempPathW(512, buffer);
  ASSERT_GT(tempLength, 3u);
  EXPECT_EQ(buffer[tempLength - 1], u'\\');
  EXPECT_EQ(GetTempPathW(2, buffer), tempLength + 1);
}

TEST(SecurityApiTest, SddlParsingAndTokens) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;;GA;;;SY)", 2, &descriptor, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_REVISION);
  for (const char16_t* bad : {u"D:(A;;GA;;;XX)", u"D:(Q;;GA;;;SY)", u"D:(A;;GA;;SY)", u"X:BA", u"D:P(A;;ZZ;;;SY)"}) {
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(bad, SDDL_REVISION_1, &descriptor, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;;GA;;;SY)(A;;GA;;;OW)", SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  PSID owner = &owner;
  BOOL defaulted = TRUE, present = FALSE;
  PACL dacl = nullptr;
  EXPECT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
  EXPECT_EQ(owner, nullptr);
  EXPECT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_NE(dacl, nullptr);
  LocalFree(descriptor);

  unsetenv("BRINDLE_ELEVATED");
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES, &token));
  TOKEN_ELEVATION elevation{1};
  DWORD length = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenElevation, &elevation, 2, &length));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, sizeof(TOKEN_ELEVATION));
  EXPECT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &length));
  EXPECT_EQ(elevation.TokenIsElevated, 0u);
  TOKEN_PRIVILEGES privileges{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &privileges.Privileges[0].Luid));
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);  // Not held without elevation.
  LUID luid{};
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, u"SeMadeUpPrivilege", &luid));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
  EXPECT_FALSE(ReleaseMutex(token));  // A token is no mutex.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(token));
}

TEST_F(FileApiTest, NamedSecurityMapsToModeBitsAndKeepsTheDescriptor) {
  brindle::test::ScopedMachineRoot machine;
  const fs::path file = temp_.path() / "folder" / "one.txt";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:(A;;FA;;;BA)(A;;FR;;;WD)", SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  std::u16string path = Path(u"folder\\one.txt");
  EXPECT_EQ(SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                  nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(brindle::platform::ReadSecurityRecord(file.string()), "D:(A;;FA;;;BA)(A;;FR;;;WD)");
  EXPECT_EQ(SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                  nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(brindle::platform::ReadSecurityRecord(file.string()), "D:NO_ACCESS_CONTROL");
  std::u16string missing = Path(u"none");
  EXPECT_EQ(SetNamedSecurityInfoW(missing.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                  nullptr),
            ERROR_FILE_NOT_FOUND);
  LocalFree(descriptor);
}

}  // namespace
