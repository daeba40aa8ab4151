/*
 * Checks that impersonation belongs to the calling thread: files opened through CreateFileW follow
 * the user's rights and ownership until RevertToSelf, while other threads keep the host's. The
 * fixture builds a machine root with a home, a shared folder and a file for root alone, names
 * "nobody" as the console user and fetches that user's token. Each test then switches identity,
 * touches files, reverts, and reads the owners from the file system. The tests need root, and are
 * skipped without it.
 */
#include "platform/advapi32/impersonation.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "foundation/scoped_handle.h"
#include "platform/advapi32/local_system_account.h"
#include "platform/base/machine_model.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "platform/wtsapi32/wtsapi32.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link would report its own owner and not its target's. A path that cannot be
// examined gives "missing", and a uid without an account gives its number, so a failed comparison
// shows what was found.
std::string OwnerName(const fs::path& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return "missing";
  const passwd* entry = getpwuid(status.st_uid);
  return entry ? entry->pw_name : std::to_string(status.st_uid);
}

// Creates `name` in the folder through the file stand-in; true when it could.
bool CreateThere(const fs::path& folder, const std::string& name) {
  const std::u16string path = platform::WindowsPathFromLinux((folder / name).string());
  // CREATE_NEW fails on a name that exists, so every call in a test needs a fresh name for its
  // result to speak of rights alone.
  const ScopedHandle file(ValidHandleOrNull(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)));
  return static_cast<bool>(file);
}

bool CanRead(const fs::path& file) {
  const std::u16string path = platform::WindowsPathFromLinux(file.string());
  // OPEN_EXISTING creates nothing, so a missing file reads as false just as a forbidden one does.
  const ScopedHandle handle(ValidHandleOrNull(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)));
  return static_cast<bool>(handle);
}

// The console user "nobody" with a home of its own, and LocalSystem's right to its token.
class ImpersonationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once, with token_ still null and no folders made.
    if (geteuid() != 0 || getpwnam("nobody") == nullptr) GTEST_SKIP() << "needs root and the account nobody";
    const passwd* nobody = getpwnam("nobody");
    home_ = root_.path() / "home";
    fs::create_directory(home_);
    // Root made the folder, so without the change of owner the user could not create files in it.
    ASSERT_EQ(chown(home_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // The account comes on the first line and its home on the second. The temporary stream closes
    // at the end of the statement, so the text is on disk before the token is asked for below.
    std::ofstream(platform::MachineFolder("session") + "/console-user") << "nobody\n" << home_.string() << "\n";
    std::ofstream(root_.path() / "root-only") << "secret";
    fs::permissions(root_.path() / "root-only", fs::perms::owner_read | fs::perms::owner_write);
    // A folder both may write, as a shared temporary folder.
    shared_ = root_.path() / "shared";
    fs::create_directory(shared_);
    // Set explicitly, because the umask may have taken write permission from the new folder.
    fs::permissions(shared_, fs::perms::all);
    ASSERT_TRUE(WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &token_));
  }
  void TearDown() override {
    // After a skipped or failed SetUp there may be no token to close.
    if (token_ != nullptr) CloseHandle(token_);
  }

  test::ScopedMachineRoot root_;
  // As a member it is in place before SetUp runs, where WTSQueryUserToken needs the LocalSystem
  // mark.
  test::ScopedVariable localSystem_ = test::ScopedAccountMark(platform::kLocalSystemVariable, true);
  fs::path home_;
  fs::path shared_;
  HANDLE token_ = nullptr;
};

TEST_F(ImpersonationTest, FilesMadeWhileImpersonatingBelongToTheUser) {
  ASSERT_TRUE(ImpersonateLoggedOnUser(token_));
  EXPECT_EQ(platform::ImpersonatedAccount(), "nobody");
  EXPECT_TRUE(CreateThere(home_, "as-user"));
  EXPECT_TRUE(CreateThere(shared_, "shared-as-user"));
  EXPECT_FALSE(CanRead(root_.path() / "root-only"));  // the user's rights, not the host's
  EXPECT_FALSE(CreateThere(root_.path(), "in-roots-folder"));
  ASSERT_TRUE(RevertToSelf());
  EXPECT_FALSE(platform::ImpersonatedAccount());
  EXPECT_TRUE(CreateThere(shared_, "as-host"));
  EXPECT_TRUE(CanRead(root_.path() / "root-only"));

  EXPECT_EQ(OwnerName(home_ / "as-user"), "nobody");
  EXPECT_EQ(OwnerName(shared_ / "shared-as-user"), "nobody");
  EXPECT_EQ(OwnerName(shared_ / "as-host"), "root");
}

TEST_F(ImpersonationTest, OtherThreadsKeepTheHostsIdentity) {
  // The other thread runs already, as the host's connection threads do.
  std::promise<void> impersonated;
  // Plain bools are enough: they are read only after the join, which orders the other thread's
  // writes before these reads.
  bool otherCreated = false;
  bool otherRead = false;
  std::thread other([&, ready = impersonated.get_future()]() mutable {
    ready.wait();
    otherCreated = CreateThere(shared_, "other-thread");
    otherRead = CanRead(root_.path() / "root-only");
  });
  ASSERT_TRUE(ImpersonateLoggedOnUser(token_));
  impersonated.set_value();
  // Joining before RevertToSelf makes sure that both accesses of the other thread happen while
  // this one is still the user.
  other.join();
  EXPECT_TRUE(CreateThere(shared_, "this-thread"));
  ASSERT_TRUE(RevertToSelf());
  EXPECT_TRUE(otherCreated);
  EXPECT_TRUE(otherRead);
  EXPECT_EQ(OwnerName(shared_ / "other-thread"), "root");
  EXPECT_EQ(OwnerName(shared_ / "this-thread"), "nobody");
}

TEST_F(ImpersonationTest, ImpersonatingTwiceAndRevertingWithoutImpersonation) {
  ASSERT_TRUE(ImpersonateLoggedOnUser(token_));
  ASSERT_TRUE(ImpersonateLoggedOnUser(token_));
  // Impersonations do not nest: one revert undoes both, as root's ownership of the next file
  // shows.
  ASSERT_TRUE(RevertToSelf());
  EXPECT_TRUE(CreateThere(shared_, "after"));
  EXPECT_EQ(OwnerName(shared_ / "after"), "root");
  EXPECT_TRUE(RevertToSelf());
  EXPECT_FALSE(ImpersonateLoggedOnUser(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The machine's table of registered names does not depend on the thread's token: a thread that
// impersonates registers and reads names as any other, and stays the user for its files.
TEST_F(ImpersonationTest, RegisteredNamesAreTheMachinesWhileImpersonating) {
  const UINT known = RegisterClipboardFormatW(u"Known Before");
  ASSERT_NE(known, 0u);
  ASSERT_TRUE(ImpersonateLoggedOnUser(token_));
  EXPECT_EQ(RegisterClipboardFormatW(u"Known Before"), known);
  const UINT added = RegisterClipboardFormatW(u"Added While Impersonating");
  // Numbers are handed out in sequence, so the new name gets the one right after "Known Before",
  // provided nothing registers a name in between.
  EXPECT_EQ(added, known + 1);
  char16_t name[64] = {};
  // The count leaves out the terminating null: 5 + 1 + 5 + 1 + 13 = 25.
  EXPECT_EQ(GetClipboardFormatNameW(added, name, 64), 25);
  EXPECT_EQ(std::u16string(name), u"Added While Impersonating");
  EXPECT_TRUE(CreateThere(shared_, "still-the-user"));
  ASSERT_TRUE(RevertToSelf());
  EXPECT_EQ(RegisterClipboardFormatW(u"Added While Impersonating"), added);
  EXPECT_EQ(OwnerName(shared_ / "still-the-user"), "nobody");
  // The impersonating thread added a name to this table, yet the file stays root's.
  EXPECT_EQ(OwnerName(platform::MachineFolder("user32") + "/registered-messages"), "root");
}

}  // namespace
}  // namespace brindle
