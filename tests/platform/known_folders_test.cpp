/*
 * Checks which paths SHGetKnownFolderPath gives for machine folders, the console user and a user
 * token, and when WTSQueryUserToken hands out such a token. Tests set the scene first, by writing
 * small files under the machine root or setting a variable, and then ask. Folder turns each
 * outcome into text, a path or "error" with the HRESULT, so one string comparison covers success
 * and failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/advapi32/local_system_account.h"
#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/combase/combaseapi.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/handleapi.h"
#include "platform/shell32/shlobj.h"
#include "platform/wtsapi32/wtsapi32.h"
#include "tests/support/test_environment.h"

namespace {

using brindle::platform::Utf16ToUtf8;


class KnownFoldersTest : public ::testing::Test {
 protected:
  void SetConsoleUser(const std::string& name, const std::filesystem::path& home) {
    std::filesystem::create_directories(machine_.path() / "session");
    // Line one is the user name, line two the home directory. The temporary stream closes at the
    // end of the statement, so the file is complete before the next query; a second call replaces
    // the user.
    std::ofstream(machine_.path() / "session" / "console-user") << name << "\n" << home.string() << "\n";
  }
  std::string Folder(REFKNOWNFOLDERID id, HANDLE token = nullptr, DWORD flags = 0) {
    // Starts as a non-null dummy, so the null check below proves that a failing call cleared the
    // pointer and did not just leave it alone.
    PWSTR path = reinterpret_cast<PWSTR>(1);
    const HRESULT result = SHGetKnownFolderPath(id, flags, token, &path);
    if (result != S_OK) {
      EXPECT_EQ(path, nullptr);
      return "error " + std::to_string(result);
    }
    std::string text = Utf16ToUtf8(path);
    // On success the caller owns the string, so it is freed once its text has been copied.
    CoTaskMemFree(path);
    return text;
  }
  brindle::test::ScopedMachineRoot machine_;
  brindle::test::ScopedTempDir home_;
};

TEST_F(KnownFoldersTest, MachineFoldersExistOnDriveC) {
  EXPECT_EQ(Folder(FOLDERID_ProgramData), "C:\\ProgramData");
  EXPECT_EQ(Folder(FOLDERID_ProgramFiles), "C:\\Program Files");
  EXPECT_EQ(Folder(FOLDERID_CommonPrograms), "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  EXPECT_EQ(Folder(FOLDERID_PublicDesktop), "C:\\Users\\Public\\Desktop");
  EXPECT_TRUE(std::filesystem::is_directory(machine_.path() / "C" / "Program Files"));
  EXPECT_TRUE(std::filesystem::is_directory(machine_.path() / "C" / "ProgramData"));
}

TEST_F(KnownFoldersTest, ConsoleUserFolders) {
  SetConsoleUser("alice", home_.path());
  std::filesystem::create_directories(home_.path() / ".config");
  // One entry is relative to $HOME and one is absolute, so both forms are covered, along with a
  // comment line to skip.
  std::ofstream(home_.path() / ".config" / "user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"/srv/dl\"\n";
  // Desktop and Downloads follow the real home directory, while the profile and AppData lie under
  // C:\Users with the user's name.
  const std::string home = Utf16ToUtf8(brindle::platform::WindowsPathFromLinux(home_.path().string()));
  EXPECT_EQ(Folder(FOLDERID_Profile), "C:\\Users\\alice");
  EXPECT_EQ(Folder(FOLDERID_LocalAppData), "C:\\Users\\alice\\AppData\\Local");
  EXPECT_EQ(Folder(FOLDERID_Desktop), home + "\\Schreibtisch");
  // The absolute Linux path /srv/dl comes back on drive Z with its slashes turned.
  EXPECT_EQ(Folder(FOLDERID_Downloads), "Z:\\srv\\dl");
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "Schreibtisch"));  // Only KF_FLAG_CREATE makes it.
  EXPECT_EQ(Folder(FOLDERID_Desktop, nullptr, KF_FLAG_CREATE), home + "\\Schreibtisch");
  EXPECT_TRUE(std::filesystem::is_directory(home_.path() / "Schreibtisch"));
  std::filesystem::remove(home_.path() / ".config" / "user-dirs.dirs");
  // With the file gone the default name under the home applies, which also shows that the earlier
  // answer was not kept.
  EXPECT_EQ(Folder(FOLDERID_Downloads), home + "\\Downloads");
}

TEST_F(KnownFoldersTest, LocalSystemAndTheConsoleUserToken) {
  // With this variable at 1 the caller counts as LocalSystem, so a query without a token gives the
  // system profile.
  brindle::test::ScopedVariable system(brindle::platform::kLocalSystemVariable, "1");
  EXPECT_EQ(Folder(FOLDERID_LocalAppData), "C:\\Windows\\System32\\config\\systemprofile\\AppData\\Local");
  HANDLE token = nullptr;
  // Cleared so that the error read below must come from the token query.
  SetLastError(0);
  EXPECT_FALSE(WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &token));  // Nobody signed in.
  EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
  EXPECT_EQ(token, nullptr);
  SetConsoleUser("bob", home_.path());
  // A user is signed in now, so the failure is due to the session number and has a different error
  // from the one above.
  EXPECT_FALSE(WTSQueryUserToken(7, &token));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &token));
  // The same folder gave the system profile without a token; the token alone switches the answer
  // to bob.
  EXPECT_EQ(Folder(FOLDERID_LocalAppData, token), "C:\\Users\\bob\\AppData\\Local");
  EXPECT_EQ(Folder(FOLDERID_Downloads, token),
            Utf16ToUtf8(brindle::platform::WindowsPathFromLinux(home_.path().string())) + "\\Downloads");
  EXPECT_TRUE(CloseHandle(token));
  // The variable still holds the old value after CloseHandle, and that stale handle must be
  // refused.
  EXPECT_EQ(Folder(FOLDERID_LocalAppData, token), "error " + std::to_string(E_HANDLE));
}

TEST_F(KnownFoldersTest, OnlyLocalSystemGetsUserTokens) {
  SetConsoleUser("bob", home_.path());
  HANDLE token = nullptr;
  // Someone is signed in here, so the refusal comes from the caller not being LocalSystem.
  EXPECT_FALSE(WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &token));
  EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
  // The caller still lacks the privilege, yet the null pointer is what gets reported: arguments
  // are checked first.
  EXPECT_FALSE(WTSQueryUserToken(1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(KnownFoldersTest, DocumentedFailures) {
  constexpr KNOWNFOLDERID kUnknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(Folder(kUnknown), "error " + std::to_string(E_INVALIDARG));
  // Called directly because Folder always passes a valid output pointer.
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, nullptr), E_INVALIDARG);
  // ProgramData does not depend on a user, but an invalid token is refused all the same.
  EXPECT_EQ(Folder(FOLDERID_ProgramData, reinterpret_cast<HANDLE>(0x1234)), "error " + std::to_string(E_HANDLE));
}

TEST_F(KnownFoldersTest, UnresolvableSwitchFailsTheNamedFoldersOnly) {
  std::filesystem::create_directories(machine_.path() / "shell32");
  // One name per line, without the FOLDERID_ prefix. ProgramFiles is not listed, so it must still
  // resolve.
  std::ofstream(machine_.path() / "shell32" / "unresolvable-known-folders") << "CommonPrograms\nPublicDesktop\n";
  EXPECT_EQ(Folder(FOLDERID_CommonPrograms), "error " + std::to_string(E_FAIL));
  EXPECT_EQ(Folder(FOLDERID_PublicDesktop), "error " + std::to_string(E_FAIL));
  EXPECT_EQ(Folder(FOLDERID_ProgramFiles), "C:\\Program Files");
}

}  // namespace
