/*
 * Checks the console launcher at two levels: its command-line helpers are called directly in this
 * process, and the built brindle.com is run as a program of its own. For the second, the fixture
 * puts brindle.com and a test child named Brindle.exe side by side in a temporary folder. The
 * child echoes its command line, writes a line to standard error and exits with the code it is
 * given, so a case can check all three on the launcher's side. Launch redirects both streams into
 * files that Output and Errors read back, and each launch overwrites the text of the one before.
 */
#include "launcher/console_launcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using brindle::test::BinDir;
using brindle::test::ScopedTempDir;

// A quoted name ends at the next quote, even with no blank after it; an unquoted one ends at the
// first space or tab. Blanks before the name and between name and rest are dropped, while those
// inside the rest stay as typed. An unterminated quote swallows the whole line and leaves an empty
// rest.
TEST(SkipProgramNameTest, RestAfterTheProgramName) {
  struct Case {
    const char16_t* commandLine;
    const char16_t* rest;
  };
  const Case cases[] = {
      {u"brindle status", u"status"},
      {u"\"C:\\Program Files\\Brindle\\brindle.com\" status", u"status"},
      {u"\"C:\\Program Files\\Brindle\\brindle.com\"status", u"status"},
      {u"\"C:\\unterminated quote status", u""},
      {u"brindle\t\tstatus \t--json", u"status \t--json"},
      {u"   \t brindle   wake \"my peer\"", u"wake \"my peer\""},
      {u"brindle", u""},
      {u"brindle   ", u""},
      {u"", u""},
      {u"\"\" url", u"url"},
      {u"brin\"dle x\" y", u"x\" y"},  // A quote inside an unquoted name is part of the name.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(brindle::platform::Utf16ToUtf8(c.commandLine));
    // Both sides become strings so that the text is compared and not the pointers.
    EXPECT_EQ(std::u16string(brindle::SkipProgramName(c.commandLine)), std::u16string(c.rest));
  }
}

TEST(LaunchCommandTest, FillsToItsLimitAndSaysWhenTextDidNotFit) {
  // The command is kept in one buffer for the whole process, so the test clears it before and
  // after use.
  brindle::ClearLaunchCommand();
  const std::u16string almost(brindle::kLaunchCommandMaxLength - 1, u'a');
  EXPECT_TRUE(brindle::AppendToLaunchCommand(almost.c_str()));
  EXPECT_TRUE(brindle::AppendToLaunchCommand(u"b"));
  EXPECT_EQ(brindle::LaunchCommandLength(), brindle::kLaunchCommandMaxLength);
  // Appending nothing to a full buffer succeeds, because no text is lost.
  EXPECT_TRUE(brindle::AppendToLaunchCommand(u""));
  EXPECT_FALSE(brindle::AppendToLaunchCommand(u"c"));
  EXPECT_EQ(brindle::LaunchCommandLength(), brindle::kLaunchCommandMaxLength);
  // The terminator sits at the index equal to the limit, so the storage holds one unit more than
  // the longest command.
  EXPECT_EQ(brindle::LaunchCommand()[brindle::kLaunchCommandMaxLength], u'\0');
  EXPECT_EQ(brindle::LaunchCommand()[brindle::kLaunchCommandMaxLength - 1], u'b');

  brindle::ClearLaunchCommand();
  EXPECT_TRUE(brindle::AppendToLaunchCommand(almost.c_str()));
  // With room for one unit, x is kept and y is dropped. After a false result the buffer holds a
  // terminated but incomplete command.
  EXPECT_FALSE(brindle::AppendToLaunchCommand(u"xy"));  // Cut after x.
  EXPECT_EQ(std::u16string(brindle::LaunchCommand()), almost + u"x");
  brindle::ClearLaunchCommand();
}

// A file that cannot be opened reads as empty text.
std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Turns a wait status into an exit code. A failed std::system call or a death by signal gives -1,
// which no exit code can equal.
int ExitStatus(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// brindle.com and the test child as Brindle.exe beside it, in a folder of the test's own.
class ConsoleLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.path() / "Brindle";
    fs::create_directories(folder_);
    Install(folder_);
  }

  // copy_file fails when the target exists, so a folder can be installed into only once.
  static void Install(const fs::path& folder) {
    fs::copy_file(BinDir() / "brindle.com", folder / "brindle.com");
    fs::copy_file(brindle::test::TestChildPath(), folder / "Brindle.exe");
  }

  // Runs brindle.com in `folder` with `arguments` (shell words), its output in files.
  int Launch(const std::string& arguments, const fs::path& folder) {
    // The arguments go into the shell line as they are, so a caller does its own quoting. The
    // shell empties both files before the launcher starts, so a silent run leaves them empty.
    const std::string command = "cd '" + folder.string() + "' && ./brindle.com " + arguments + " >'" +
                                (temp_.path() / "out").string() + "' 2>'" + (temp_.path() / "err").string() + "'";
    return ExitStatus(std::system(command.c_str()));
  }
  int Launch(const std::string& arguments) { return Launch(arguments, folder_); }
  std::string Output() { return ReadText(temp_.path() / "out"); }
  std::string Errors() { return ReadText(temp_.path() / "err"); }
  // The command line brindle.com gives Brindle.exe for a rest.
  std::string ChildCommand(const std::string& rest, const fs::path& folder) {
    // The program path is quoted and in Windows form: for the folder /tmp/x/Brindle and the rest
    // "status" this gives "Z:\tmp\x\Brindle\Brindle.exe" status. An empty rest adds no trailing
    // blank.
    return "\"" + brindle::platform::Utf16ToUtf8(brindle::platform::WindowsPathFromLinux(folder.string())) +
           "\\Brindle.exe\"" + (rest.empty() ? "" : " " + rest);
  }
  std::string ChildCommand(const std::string& rest) { return ChildCommand(rest, folder_); }

  ScopedTempDir temp_;
  fs::path folder_;
};

TEST_F(ConsoleLauncherTest, RunsBrindleWithTheRestAndReturnsItsExitCode) {
  EXPECT_EQ(Launch("echo-command-line 3 wake '\"my peer\"'"), 3);
  // The shell's words come back as one command line; the quoted peer name is passed as typed.
  EXPECT_EQ(Output(), ChildCommand("echo-command-line 3 wake \"\\\"my peer\\\"\"") + "\n");
  EXPECT_EQ(Errors(), "error output\n");

  // Here the shell consumes the double quotes and passes my peer as a single word. It is quoted
  // again because it contains a blank.
  EXPECT_EQ(Launch("echo-command-line 0 wake \"my peer\""), 0);
  EXPECT_EQ(Output(), ChildCommand("echo-command-line 0 wake \"my peer\"") + "\n");
}

TEST_F(ConsoleLauncherTest, OutputGoesThroughTheSamePipes) {
  // The exit code is echoed inside the braces because the status of the whole pipeline is that of
  // cat.
  const std::string command = "cd '" + folder_.string() + "' && { ./brindle.com echo-command-line 7 status; echo rc=$?; } 2>&1 | cat";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
  EXPECT_EQ(pclose(pipe) >= 0, true);
  EXPECT_NE(text.find(ChildCommand("echo-command-line 7 status") + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("error output\n"), std::string::npos) << text;
  EXPECT_NE(text.find("rc=7\n"), std::string::npos) << text;
}

TEST_F(ConsoleLauncherTest, WithoutArgumentsStartsBrindleDetachedAndReturnsAtOnce) {
  const fs::path pidFile = temp_.path() / "child.pid";
  // Names the file into which the test child writes its process id. The variable reaches the child
  // through the shell and the launcher, which pass their environment on.
  brindle::test::ScopedVariable variable("BRINDLE_TEST_CHILD_PID_FILE", pidFile.string());
  EXPECT_EQ(Launch(""), 0);
  // The launcher does not wait for the child, so the file may appear only later. The loop allows
  // 500 times 10 ms, about five seconds.
  for (int i = 0; i < 500 && !fs::exists(pidFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(pidFile));
  const pid_t child = std::stoi(ReadText(pidFile));
  ASSERT_GT(child, 0);
  // Signal 0 delivers nothing and only tells whether the process exists.
  EXPECT_EQ(kill(child, 0), 0) << "Brindle.exe runs on after the launcher returned";
  // No console: a session of its own, standard output on the null device, not the launcher's file.
  EXPECT_NE(getsid(child), getsid(0));
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(child) + "/fd/1"), fs::path("/dev/null"));
  EXPECT_EQ(Output(), "");
  // The child outlives the launcher, so the test has to end it.
  kill(child, SIGKILL);
}

TEST_F(ConsoleLauncherTest, WithoutBrindleExeExitsOneSilently) {
  fs::remove(folder_ / "Brindle.exe");
  EXPECT_EQ(Launch("status"), 1);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Errors(), "");
  // The detached start, which does not wait for the child, must report the missing program too.
  EXPECT_EQ(Launch(""), 1);
}

// Its own path must fit 260 units with the terminator ("Z:" and the Linux path here).
TEST_F(ConsoleLauncherTest, ModulePathOf260UnitsOrMoreExitsOne) {
  // 259 units and the terminator fill the 260 exactly, so that path still works, while 260 is the
  // first length that fails.
  for (const std::size_t windowsLength : {259u, 260u, 300u}) {
    SCOPED_TRACE(windowsLength);
    const std::size_t linuxLength = windowsLength - 2;
    // Two padding folders bring the path to the length wanted (a name holds at most 255 bytes).
    const fs::path base = temp_.path() / std::to_string(windowsLength);
    // Everything but the two padding names: the base, three slashes and the file name. With a base
    // of 40 characters this is 54; a Linux length of 257 then leaves 203, split into 101 and 102.
    const std::size_t fixed = base.string().size() + std::string("/p/p/brindle.com").size() - 2;
    // Leaves at least three characters to share out, so neither padding name can be empty.
    ASSERT_LT(fixed + 2, linuxLength);
    const std::size_t first = (linuxLength - fixed) / 2;
    const fs::path folder = base / std::string(first, 'p') / std::string(linuxLength - fixed - first, 'q');
    fs::create_directories(folder);
    ASSERT_EQ((folder / "brindle.com").string().size(), linuxLength);
    Install(folder);
    EXPECT_EQ(Launch("echo-command-line 4", folder), windowsLength < 260 ? 4 : 1);
    if (windowsLength >= 260) {
      EXPECT_EQ(Output(), "");
    }
  }
}

// The command brindle.com builds may hold 32,767 units; a longer one is not started cut short.
TEST_F(ConsoleLauncherTest, LongestCommandRunsIntactAndOneUnitMoreStartsNothing) {
  const std::string head = "echo-command-line 5 ";
  // The size counts bytes, which equal UTF-16 units as long as the text is ASCII. The head already
  // ends in a blank, so the padding becomes one long last argument.
  const std::size_t room = brindle::kLaunchCommandMaxLength - ChildCommand(head).size();
  const std::string longest = head + std::string(room, 'x');
  ASSERT_EQ(ChildCommand(longest).size(), brindle::kLaunchCommandMaxLength);
  EXPECT_EQ(Launch(longest), 5);
  EXPECT_EQ(Output(), ChildCommand(longest) + "\n");
  // One unit over the limit makes the launcher exit with 1, and the empty output shows that no
  // shortened command was run.
  EXPECT_EQ(Launch(longest + "x"), 1);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Errors(), "");
}

// The launcher needs the system's C and C++ run-time only (and the sanitizers' in their build):
// none of the platform's back-end libraries.
TEST(ConsoleLauncherProgramTest, DependsOnNothingButTheSystem) {
  FILE* pipe = popen(("readelf -d '" + (BinDir() / "brindle.com").string() + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
  pclose(pipe);
  const std::string allowed[] = {"libc.so", "libm.so", "libstdc++.so", "libgcc_s.so", "libasan.so", "libubsan.so"};
  std::istringstream lines(text);
  int needed = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    ++needed;
    // A line ends in a form such as [libc.so.6], so this leaves "libc.so.6]". Only the start of it
    // is compared, which makes the version and the bracket irrelevant.
    const std::string library = line.substr(line.find('[') + 1);
    bool known = false;
    for (const auto& name : allowed) known = known || library.rfind(name, 0) == 0;
    EXPECT_TRUE(known) << library;
  }
  // Without this check, a readelf that is missing or prints nothing would let the loop pass with
  // no library examined.
  EXPECT_GT(needed, 0) << text;
}

// tmux as the terminal: the child writes into the pane the launcher runs in, and the shell sees
// the child's exit code.
TEST_F(ConsoleLauncherTest, RunsInATerminal) {
  // A socket of the test's own gives it a separate tmux server, so kill-server below cannot reach
  // any other session.
  const std::string socket = (temp_.path() / "tmux.socket").string();
  const std::string tmux = "tmux -S '" + socket + "' ";
  // The dollar sign is escaped because the outer shell sees this text in double quotes; the shell
  // in the pane must expand it after the launcher ends. The sleep keeps the pane open, since tmux
  // closes it once its command finishes.
  const std::string inner = "cd '" + folder_.string() + "' && ./brindle.com echo-command-line 3 status; echo code=\\$?; sleep 60";
  // The empty configuration keeps a user's settings out. The pane is 400 columns wide, and -J in
  // the capture joins wrapped lines, so a long command line can be found in one piece.
  ASSERT_EQ(ExitStatus(std::system((tmux + "-f /dev/null new-session -d -x 400 -y 40 \"" + inner + "\"").c_str())), 0);
  std::string pane;
  for (int i = 0; i < 500; ++i) {
    const std::string capture = tmux + "capture-pane -p -J >'" + (temp_.path() / "pane").string() + "'";
    if (ExitStatus(std::system(capture.c_str())) == 0) pane = ReadText(temp_.path() / "pane");
    // The exit code is echoed last, so once it shows, the child's output is in the pane as well.
    if (pane.find("code=") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The captured text is already held in pane, so the server can go before the checks; otherwise
  // it would live on until the sleep ended.
  std::system((tmux + "kill-server").c_str());
  EXPECT_NE(pane.find(ChildCommand("echo-command-line 3 status")), std::string::npos) << pane;
  EXPECT_NE(pane.find("error output"), std::string::npos) << pane;
  EXPECT_NE(pane.find("code=3"), std::string::npos) << pane;
}

}  // namespace
