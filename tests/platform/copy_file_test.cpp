// CopyFileW: Windows' refusals (an existing file with bFailIfExists, a running program, the file
// onto itself, a path marked in use) leave the destination's bytes alone; a copy keeps the mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/advapi32/process_token.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using brindle::platform::WindowsPathFromLinux;

// A file that cannot be opened reads as an empty string, since an iterator over a failed stream
// equals the end iterator. Binary mode keeps the bytes unchanged.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CopyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unnamed stream closes at the end of its statement, so the bytes are on disk before the
    // next line touches the file.
    std::ofstream(temp_.path() / "source.exe") << "new program";
    // Sets the owner's execute bit, which a file newly made by ofstream lacks, so the mode check
    // has something to find.
    fs::permissions(temp_.path() / "source.exe", fs::perms::owner_all);
    std::ofstream(temp_.path() / "old.exe") << "old program";
  }
  // An empty name yields the temporary folder itself, which the "a folder as source" case uses.
  // The string is returned by value, so c_str() on it holds until the end of the calling
  // expression.
  std::u16string W(const std::string& name) const { return WindowsPathFromLinux((temp_.path() / name).string()); }

  brindle::test::ScopedMachineRoot machine_;
  brindle::test::ScopedTempDir temp_;
};

TEST_F(CopyFileTest, CopiesBytesAndModeOverAnExistingFile) {
  ASSERT_TRUE(CopyFileW(W("source.exe").c_str(), W("old.exe").c_str(), FALSE)) << GetLastError();
  EXPECT_EQ(ReadText(temp_.path() / "old.exe"), "new program");
  // old.exe was created without the execute bit, so finding it here means it came from source.exe.
  EXPECT_EQ(fs::status(temp_.path() / "old.exe").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  ASSERT_TRUE(CopyFileW(W("source.exe").c_str(), W("fresh.exe").c_str(), TRUE));
  EXPECT_EQ(ReadText(temp_.path() / "fresh.exe"), "new program");
  // A link as the destination is replaced, its target left as it was.
  std::ofstream(temp_.path() / "target.txt") << "link target";
  fs::create_symlink(temp_.path() / "target.txt", temp_.path() / "link.exe");
  ASSERT_TRUE(CopyFileW(W("source.exe").c_str(), W("link.exe").c_str(), FALSE));
  EXPECT_FALSE(fs::is_symlink(temp_.path() / "link.exe"));
  EXPECT_EQ(ReadText(temp_.path() / "target.txt"), "link target");
}

TEST_F(CopyFileTest, RefusalsLeaveTheDestinationWhole) {
  // A copy of /bin/sleep that runs while we try to overwrite it.
  fs::copy_file("/bin/sleep", temp_.path() / "running.exe");
  // The shell puts the program in the background and writes its process id, so system() returns
  // without waiting out the 30 seconds.
  const std::string command = "'" + (temp_.path() / "running.exe").string() + "' 30 & echo $! > '" +
                              (temp_.path() / "pid").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const pid_t pid = std::stoi(ReadText(temp_.path() / "pid"));
  // Between fork and exec the id still belongs to the shell's image, hence the check of the exe
  // link. The wait is at most 50 x 20 ms, one second.
  for (int i = 0; i < 50; ++i) {  // until the copy has started running
    if (fs::exists("/proc/" + std::to_string(pid) + "/exe") &&
        fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename() == "running.exe") {
      break;
    }
    usleep(20000);
  }
  const std::string runningBytes = ReadText(temp_.path() / "running.exe");
  // The mark also covers the first case below, which still expects ERROR_FILE_EXISTS: with
  // bFailIfExists the existing file is reported ahead of the sharing violation.
  brindle::platform::MarkFileInUse(W("old.exe"), true);
  struct Case {
    const char* name;
    std::u16string source, destination;
    BOOL failIfExists;
    DWORD error;
  } cases[] = {
      {"existing file, fail if exists", W("source.exe"), W("old.exe"), TRUE, ERROR_FILE_EXISTS},
      {"a running program", W("source.exe"), W("running.exe"), FALSE, ERROR_SHARING_VIOLATION},
      {"onto itself", W("source.exe"), W("source.exe"), FALSE, ERROR_SHARING_VIOLATION},
      {"marked in use", W("source.exe"), W("old.exe"), FALSE, ERROR_SHARING_VIOLATION},
      {"missing source", W("missing.exe"), W("x.exe"), FALSE, ERROR_FILE_NOT_FOUND},
      {"a folder as source", W(""), W("x.exe"), FALSE, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CopyFileW(c.source.c_str(), c.destination.c_str(), c.failIfExists));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The loop uses EXPECT, which does not return from the test, so a failed case still gets here
  // and the process is ended.
  kill(pid, SIGKILL);
  EXPECT_EQ(ReadText(temp_.path() / "running.exe"), runningBytes);
  EXPECT_EQ(ReadText(temp_.path() / "old.exe"), "old program");
  EXPECT_EQ(ReadText(temp_.path() / "source.exe"), "new program");
  // Repeats the copy refused as "marked in use"; with the mark gone it succeeds, so the mark alone
  // caused that refusal.
  brindle::platform::MarkFileInUse(W("old.exe"), false);
  EXPECT_TRUE(CopyFileW(W("source.exe").c_str(), W("old.exe").c_str(), FALSE));
}

TEST(TokenLinkedTokenTest, AnElevatedTokenLinksToItsUnelevatedTwin) {
  brindle::test::ScopedMachineRoot machine;
  {
    // Lives until the inner block closes; the second half of the test then asks the same question
    // without it.
    const brindle::test::ScopedVariable elevated =
        brindle::test::ScopedAccountMark(brindle::platform::kElevatedVariable, true);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size));
    EXPECT_EQ(size, sizeof linked);
    // Starts at 1 so that a call which leaves the structure untouched fails the check for 0.
    TOKEN_ELEVATION elevation{1};
    ASSERT_TRUE(GetTokenInformation(linked.LinkedToken, TokenElevation, &elevation, sizeof elevation, &size));
    EXPECT_EQ(elevation.TokenIsElevated, 0u);
    // The linked token is a handle of its own and is closed separately from the token it was read
    // from.
    CloseHandle(linked.LinkedToken);
    CloseHandle(token);
  }
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  // Without the elevated mark there is no twin to hand out, and the query fails instead of
  // returning a null handle.
  EXPECT_FALSE(GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_LOGON_SESSION);
  CloseHandle(token);
}

}  // namespace
