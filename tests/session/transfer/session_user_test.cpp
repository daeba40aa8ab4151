/*
 * Checks that a process running as LocalSystem resolves folders and impersonates for the user at
 * the console. Each test gets a fresh machine root, and the signed-in user exists only as a small
 * text file below it, so a test that needs a user calls SignIn before the code under test. Without
 * that file the folder lookups and the impersonation must fail. The last test also checks real
 * file ownership and therefore runs only as root.
 */
#include "session/transfer/session_user.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/advapi32/local_system_account.h"
#include "platform/base/machine_model.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "session/transfer/clipboard_temp_dir.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

// This program is the service's host child: LocalSystem from its start, as the process identity
// is read once.
class LocalSystemProcess : public ::testing::Environment {
 public:
  void SetUp() override { setenv(platform::kLocalSystemVariable, "1", 1); }
};
// Registered during static initialisation so that its SetUp runs before the first test. GoogleTest
// owns and deletes the object; the pointer must not be deleted here.
[[maybe_unused]] ::testing::Environment* const kLocalSystem = ::testing::AddGlobalTestEnvironment(new LocalSystemProcess);

class SessionUserTest : public ::testing::Test {
 protected:
  void SignIn(const std::string& account, const fs::path& home) {
    // Account on the first line, home on the second. The temporary stream closes at the end of the
    // statement, so the file is complete before the next call reads it.
    std::ofstream(platform::MachineFolder("session") + "/console-user") << account << "\n" << home.string() << "\n";
  }
  test::ScopedMachineRoot root_;
};

TEST_F(SessionUserTest, FoldersAreTheConsoleUsers) {
  ASSERT_EQ(IsProcessLocalSystem(), 1);
  const fs::path home = root_.path() / "home";
  fs::create_directories(home / "Downloads");
  SignIn("alice", home);
  std::u16string path;
  std::string error;
  ASSERT_TRUE(SessionUserKnownFolder(FOLDERID_Downloads, path, &error)) << error;
  EXPECT_EQ(path, platform::WindowsPathFromLinux((home / "Downloads").string()));
  ASSERT_TRUE(ClipboardTempDir(path, &error)) << error;
  // This path follows the account name, not the home given to SignIn, which lies at root_/home.
  EXPECT_EQ(path, u"C:\\Users\\alice\\AppData\\Local\\Temp\\BrindleClipboard");
}

TEST_F(SessionUserTest, NobodySignedInMeansNoFolderAndNoImpersonation) {
  std::u16string path;
  std::string error;
  EXPECT_FALSE(SessionUserKnownFolder(FOLDERID_Downloads, path, &error));
  EXPECT_EQ(error, "Could not resolve session user folder");
  EXPECT_FALSE(ClipboardTempDir(path, &error));
  // The argument decides only whether the failure carries a message; ok is false either way.
  const SessionImpersonation quiet = ImpersonateSessionUser(false);
  EXPECT_FALSE(quiet.ok);
  EXPECT_TRUE(quiet.error.empty());
  const SessionImpersonation reported = ImpersonateSessionUser(true);
  EXPECT_FALSE(reported.ok);
  EXPECT_FALSE(reported.impersonating);
  EXPECT_EQ(reported.error, "Active user session unavailable for clipboard file access.");
  RevertImpersonation(reported);  // nothing to revert
}

TEST_F(SessionUserTest, TheThreadIsTheUserUntilReverted) {
  SignIn("alice", root_.path());
  {
    ScopedSessionImpersonation impersonation(true);
    ASSERT_TRUE(impersonation.state().ok) << impersonation.state().error;
    EXPECT_TRUE(impersonation.state().impersonating);
    EXPECT_EQ(platform::ImpersonatedAccount(), "alice");
  }
  EXPECT_FALSE(platform::ImpersonatedAccount());
}

TEST_F(SessionUserTest, ProfileFoldersBelongToTheUsersAccount) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the account nobody";
  SignIn("nobody", root_.path() / "home");
  std::u16string path;
  ASSERT_TRUE(ClipboardTempDir(path, nullptr));
  const fs::path local = root_.path() / "C" / "Users" / "nobody" / "AppData" / "Local";
  // Walks from the profile folder Users/nobody through AppData to Local, so a single level left
  // with root as owner is named in the failure.
  for (const fs::path& folder : {local.parent_path().parent_path(), local.parent_path(), local}) {
    struct stat status {};
    ASSERT_EQ(stat(folder.c_str(), &status), 0) << folder;
    EXPECT_EQ(status.st_uid, nobody->pw_uid) << folder;
  }
  // So the user may make the clipboard folder below it.
  ScopedSessionImpersonation impersonation(true);
  ASSERT_TRUE(impersonation.state().ok);
  // Cutting at the last backslash leaves the Temp folder. CreateDirectoryW fails on an existing
  // folder, so success also shows that Temp had not been made yet.
  EXPECT_TRUE(CreateDirectoryW((path.substr(0, path.rfind(u'\\'))).c_str(), nullptr));
}

}  // namespace
}  // namespace brindle
