// "--apply-update" as its own process (Brindle.exe of the build): the copy over the program
// folder, the restart as the console user, the clean-up of the stage, and the exit codes.
#include "setup/update/apply_update.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/winsvc.h"
#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/kernel32/winbase_copy_file.h"
#include "platform/windows.h"
#include "setup/update/update_limits.h"
#include "tests/support/program_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

std::u16string Windows(const fs::path& path) { return platform::WindowsPathFromLinux(path.string()); }

void WriteFile(const fs::path& path, const std::string& text, bool program = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (program) fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Waits for a file that a started program writes.
std::string AwaitFile(const fs::path& path) {
  // Waits up to 100 times 50 ms, five seconds. The file exists as soon as the script opens it,
  // before its text is in, hence the extra pause.
  for (int i = 0; i < 100 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it finish writing
  return test::ReadFileBytes(path);
}

// Lays out an unpacked package under a stage folder and an older program folder beside it. Both
// hold a Brindle.exe that is a script, so a test learns from the file "started" which one was run
// and how.
class ApplyUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(machine_.path() / "session");
    std::ofstream(machine_.path() / "session" / "console-user") << "alice\n" << dir_.path().string() << "\n";
    // The new program records how it was started: its arguments and its account marks.
    WriteFile(root_ / "Brindle.exe", Starter("new"), true);
    WriteFile(root_ / "Web" / "index.html", "<p>new</p>");
    WriteFile(target_ / "Brindle.exe", Starter("old"), true);
    WriteFile(target_ / "Web" / "index.html", "<p>old</p>");
    // Missing from the package, so it shows that the copy adds to the folder and does not clear
    // it.
    WriteFile(target_ / "settings-kept.txt", "not in the package");
  }

  // The script writes the given word, its arguments and the account marks it finds into one file.
  // An unset mark gives no line, so a start without marks leaves exactly two lines, such as "new"
  // and "args:--tray".
  std::string Starter(const std::string& which) const {
    return "#!/bin/sh\n{ echo " + which + "; echo \"args:$*\"; env | grep -E '^BRINDLE_(ELEVATED|LOCAL_SYSTEM)=' ; } > '" +
           (dir_.path() / "started").string() + "'\n";
  }

  DWORD Apply(const std::u16string& tail) {
    HANDLE process = test::StartProgram(u"--apply-update " + tail);
    const DWORD code = test::ExitCodeWithin(process, 60000);
    CloseHandle(process);
    return code;
  }
  // Both folders are quoted because the target's path contains a space; with openPanel and the
  // closing 0 these make the four values the update needs.
  std::u16string Arguments(const std::u16string& openPanel) const {
    return u"\"" + Windows(root_) + u"\" \"" + Windows(target_) + u"\" " + openPanel + u" 0";
  }

  test::ScopedMachineRoot machine_;
  test::ScopedTempDir dir_;
  // These paths build on dir_ and on one another, so they stay below it and in this order.
  fs::path stage_ = dir_.path() / "BrindleUpdate" / "stage-4242";
  fs::path root_ = stage_ / "Brindle";
  fs::path target_ = dir_.path() / "Program Files" / "Brindle";
};

TEST_F(ApplyUpdateTest, ThreeValuesTouchNothing) {
  // One value short of four gives exit code 1 before the copy, the clean-up or the restart.
  EXPECT_EQ(Apply(u"\"" + Windows(root_) + u"\" \"" + Windows(target_) + u"\" 0"), 1u);
  EXPECT_EQ(test::ReadFileBytes(target_ / "Web" / "index.html"), "<p>old</p>");
  EXPECT_TRUE(fs::exists(stage_));
  EXPECT_FALSE(fs::exists(dir_.path() / "started"));
}

TEST_F(ApplyUpdateTest, CopiesTheNewFilesRestartsTheTrayUnelevatedAndRemovesTheStage) {
  // The updater inherits both marks from this process and so runs as the elevated system account.
  const test::ScopedVariable elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
  const test::ScopedVariable system = test::ScopedAccountMark(platform::kLocalSystemVariable, true);
  EXPECT_EQ(Apply(Arguments(u"0")), 0u);
  EXPECT_EQ(test::ReadFileBytes(target_ / "Web" / "index.html"), "<p>new</p>");
  EXPECT_EQ(test::ReadFileBytes(target_ / "Brindle.exe"), Starter("new"));
  EXPECT_EQ(test::ReadFileBytes(target_ / "settings-kept.txt"), "not in the package");
  EXPECT_FALSE(fs::exists(stage_));  // "stage-..." above the unpacked root goes
  // The new program, as the console user: neither mark of the updater reached it.
  EXPECT_EQ(AwaitFile(dir_.path() / "started"), "new\nargs:--tray\n");
  // The elevated updater put the program's two firewall rules in place (the store keeps texts as
  // the hex of their UTF-8 bytes).
  const auto hex = [](const std::string& text) {
    std::string out;
    // The high half of the byte comes first: 'B' is 0x42 and gives "42". Unsigned bytes keep the
    // index from going negative above 127.
    for (unsigned char c : text) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
    return out;
  };
  const std::string rules = test::ReadFileBytes(machine_.path() / "firewall" / "rules");
  for (const char* name : {"Brindle (TCP)", "Brindle (UDP)"}) {
    // Name and program path are searched as one piece, so a rule with the right name for another
    // program would not pass.
    EXPECT_NE(rules.find(hex(name) + "\t-\t+" + hex(platform::Utf16ToUtf8(Windows(target_ / "Brindle.exe")))),
              std::string::npos)
        << name << "\n" << rules;
  }
}

TEST_F(ApplyUpdateTest, OpeningThePanelStartsTheProgramWithoutArguments) {
  EXPECT_EQ(Apply(Arguments(u"1")), 0u);
  EXPECT_EQ(AwaitFile(dir_.path() / "started"), "new\nargs:\n");
}

TEST_F(ApplyUpdateTest, AFileThatStaysInUseFailsTheCopyAndTheOldProgramComesBack) {
  // The mark makes replacing this file fail. The updater then reports 1 but still restarts what is
  // in the folder, so the user is not left without the program.
  platform::MarkFileInUse(Windows(target_ / "Brindle.exe"), true);
  EXPECT_EQ(Apply(Arguments(u"0")), 1u);
  EXPECT_EQ(test::ReadFileBytes(target_ / "Brindle.exe"), Starter("old"));  // never truncated
  EXPECT_EQ(AwaitFile(dir_.path() / "started"), "old\nargs:--tray\n");
}

// With the service running, the update stops it for the copy and starts it again; the program then
// starts only for the panel, since the service brings the desktop side back by itself.
TEST_F(ApplyUpdateTest, ARunningServiceIsStoppedForTheCopyAndStartedAgain) {
  const test::ScopedVariable elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  ASSERT_NE(manager, nullptr);
  // The test child plays the service process; its path is quoted in case it holds a space.
  const std::u16string image = u"\"" + Windows(test::TestChildPath()) + u"\" service Brindle";
  SC_HANDLE service = CreateServiceW(manager, u"Brindle", u"Brindle", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  const auto status = [&] {
    SERVICE_STATUS_PROCESS current{};
    DWORD needed = 0;
    EXPECT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&current),
                                     sizeof current, &needed));
    return current;
  };
  const auto waitFor = [&](DWORD state) {
    // At most 400 times 25 ms, ten seconds; a last query after the loop decides.
    for (int i = 0; i < 400 && status().dwCurrentState != state; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return status().dwCurrentState == state;
  };
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  ASSERT_TRUE(waitFor(SERVICE_RUNNING));
  // The process id is kept because the running state alone could not tell a restarted service from
  // one that was not stopped.
  const DWORD before = status().dwProcessId;

  EXPECT_EQ(Apply(Arguments(u"1")), 0u);
  EXPECT_EQ(test::ReadFileBytes(target_ / "Brindle.exe"), Starter("new"));
  EXPECT_TRUE(waitFor(SERVICE_RUNNING));
  EXPECT_NE(status().dwProcessId, before) << "a new service process after the copy";
  EXPECT_EQ(AwaitFile(dir_.path() / "started"), "new\nargs:--panel\n");

  SERVICE_STATUS ignored{};
  ControlService(service, SERVICE_CONTROL_STOP, &ignored);
  // Waiting for the stop lets DeleteService take effect: a service still running would just be
  // marked for deletion.
  EXPECT_TRUE(waitFor(SERVICE_STOPPED));
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

TEST(WaitForInstancesInDirTest, WaitsForTheProgramRunningFromTheFolderOnly) {
  test::ScopedMachineRoot machine;
  test::ScopedTempDir dir;
  const fs::path folder = dir.path() / "Program";
  const fs::path elsewhere = dir.path() / "Elsewhere";
  for (const fs::path& place : {folder, elsewhere}) {
    fs::create_directories(place);
    // A copy of sleep under the program's name gives a real process whose image lies in the chosen
    // folder.
    fs::copy_file("/bin/sleep", place / "Brindle.exe");
  }
  // Another folder's instance is no reason to wait; this folder's is, until it ends.
  const fs::path pidFile = dir.path() / "pid";
  const auto start = [&](const fs::path& program, const char* seconds) {
    // The shell puts the program in the background and writes its process id, so system returns at
    // once.
    return std::system(("'" + program.string() + "' " + seconds + " & echo $! > '" + pidFile.string() + "'").c_str());
  };
  ASSERT_EQ(start(elsewhere / "Brindle.exe", "30"), 0);
  const pid_t other = std::stoi(test::ReadFileBytes(pidFile));
  auto began = std::chrono::steady_clock::now();
  WaitForInstancesInDir(Windows(folder));
  // Well under the 30 seconds the other folder's instance goes on running.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  ASSERT_EQ(start(folder / "Brindle.exe", "1.5"), 0);
  // Gives the shell's child time to become the program. Of the 1.5 seconds about 1.3 are then
  // left, so a wait above 800 ms has followed the process to its end.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  began = std::chrono::steady_clock::now();
  WaitForInstancesInDir(Windows(folder));
  const auto waited = std::chrono::steady_clock::now() - began;
  EXPECT_GT(waited, std::chrono::milliseconds(800));
  EXPECT_LT(waited, std::chrono::seconds(10));
  kill(other, SIGKILL);
}

TEST(CopyDirectoryTreeTest, NeverCopiesThroughALink) {
  test::ScopedMachineRoot machine;
  test::ScopedTempDir dir;
  const fs::path outside = dir.path() / "outside";
  WriteFile(outside / "secret.txt", "outside the tree");
  const fs::path source = dir.path() / "source";
  WriteFile(source / "a.txt", "a");
  WriteFile(source / "sub" / "b.txt", "b");
  fs::create_directory_symlink(outside, source / "linked-folder");
  fs::create_symlink(outside / "secret.txt", source / "linked-file.txt");
  const fs::path target = dir.path() / "target";
  // Skipped links do not count as a failure.
  EXPECT_TRUE(CopyDirectoryTree(Windows(source), Windows(target)));
  EXPECT_EQ(test::ReadFileBytes(target / "a.txt"), "a");
  EXPECT_EQ(test::ReadFileBytes(target / "sub" / "b.txt"), "b");
  // symlink_status looks at the link itself, so a copied link whose goal is missing would be found
  // as well.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "linked-folder")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "linked-file.txt")));
}

}  // namespace
}  // namespace brindle
