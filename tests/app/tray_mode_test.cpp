/*
 * Runs the real program in tray mode against an X server and a machine model kept in files, drives
 * it with window messages, and judges it by its recorded calls, exit codes and local status reply.
 * The X server is shared by the suite, while the machine root and the started processes belong to
 * one test. Answers must be scripted before the message that makes the tray ask for them. The
 * record file only grows during a test, so waits count from the start of the test.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/windows.h"
#include "tests/support/local_host_probe.h"
#include "tests/support/program_process.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

namespace {

using Record = std::vector<std::string>;

// One X server for the program (the X back end keeps its connection to a display name); a
// machine model of each test's own, with "alice" at the console.
class TrayModeTest : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, which lets display_ read the server's display
  // name in its initializer.
  static void SetUpTestSuite() { server_ = new brindle::test::XvfbServer({.width = 800, .height = 600}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no program starts without a display.
    // TearDown still runs, with an empty list.
    ASSERT_TRUE(server_->started());
    std::filesystem::create_directories(machine_.path() / "session");
    std::ofstream(machine_.path() / "session" / "console-user") << "alice\n" << machine_.path().string() << "\n";
  }
  // Ends whatever a test left running, so that the next test does not meet its window or its port.
  // It waits up to 5 s for the end before closing each handle. Members are destroyed after
  // TearDown, so the machine root outlives these processes.
  void TearDown() override {
    for (HANDLE process : started_) {
      if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 1);
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
  }

  // The fixture owns the returned handle and closes it in TearDown, so a test must not close it. A
  // failed start returns null and is not stored.
  HANDLE StartProgram(const std::u16string& tail) {
    HANDLE process = brindle::test::StartProgram(tail);
    if (process != nullptr) started_.push_back(process);
    return process;
  }
  // The tray window of the given process, waited for up to 20 s.
  static HWND TrayWindowOf(HANDLE process) {
    for (int i = 0; i < 400; ++i) {
      HWND window = FindWindowW(u"BrindleHost", u"Brindle");
      DWORD pid = 0;
      // The lookup goes by class and title, so it can return another tray's window while two are
      // alive. The process id settles whose it is, and the loop goes on until the right one turns
      // up.
      if (window != nullptr && GetWindowThreadProcessId(window, &pid) != 0 && pid == GetProcessId(process)) {
        return window;
      }
      Sleep(50);
    }
    return nullptr;
  }
  // Reads the file afresh on each call and splits its lines at tabs. Field 0 is the function name,
  // so the indexes in the tests count from there. A missing file gives an empty list, which lets a
  // test assert that a call was not made.
  std::vector<Record> Records(const std::string& function) const {
    std::vector<Record> records;
    std::ifstream file(machine_.path() / "user32" / "records");
    std::string line;
    while (std::getline(file, line)) {
      Record fields;
      std::stringstream stream(line);
      std::string field;
      while (std::getline(stream, field, '\t')) fields.push_back(field);
      if (!fields.empty() && fields[0] == function) records.push_back(fields);
    }
    return records;
  }
  // Polls for up to 10 s (200 x 50 ms) until at least `count` records exist. The count includes
  // earlier ones: after the first icon, its return is waited for as 2.
  bool WaitForRecords(const std::string& function, std::size_t count) const {
    for (int i = 0; i < 200; ++i) {
      if (Records(function).size() >= count) return true;
      Sleep(50);
    }
    return false;
  }
  // Must come before the right click that opens the menu, because the tray takes its answer from
  // this file in place of a user's choice.
  void ScriptMenuChoice(int command) const {
    std::filesystem::create_directories(machine_.path() / "user32" / "answers");
    std::ofstream(machine_.path() / "user32" / "answers" / "menu-choice") << command << "\n";
  }

  static brindle::test::XvfbServer* server_;
  brindle::test::ScopedMachineRoot machine_;
  brindle::test::ScopedVariable display_{"DISPLAY", server_ != nullptr ? server_->displayName() : std::string()};
  std::vector<HANDLE> started_;
};

brindle::test::XvfbServer* TrayModeTest::server_ = nullptr;

TEST_F(TrayModeTest, TrayHostsInProcessShowsItsIconAndQuitClosesThePort) {
  HANDLE tray = StartProgram(u"--tray");
  ASSERT_NE(tray, nullptr);
  HWND window = TrayWindowOf(tray);
  ASSERT_NE(window, nullptr);
  // A non-empty status shows that the tray's host is serving, so the later empty reply means that
  // the port closed and not that it never opened.
  ASSERT_TRUE(!brindle::test::WaitForLocalStatus(200).empty());
  EXPECT_NE(brindle::test::LocalHostGet("/api/status").find("\"launchAtLogin\":true"), std::string::npos) << "the first start switched it on";

  ASSERT_TRUE(WaitForRecords("Shell_NotifyIconW", 1));
  const Record icon = Records("Shell_NotifyIconW").front();
  // Fatal, because the checks below index up to field 8.
  ASSERT_EQ(icon.size(), 9u);
  EXPECT_EQ(icon[2], "add");
  EXPECT_EQ(icon[4], "1");      // uID
  EXPECT_EQ(icon[5], "7");      // NIF_MESSAGE | NIF_ICON | NIF_TIP
  EXPECT_EQ(icon[6], "32769");  // WM_APP+1
  EXPECT_EQ(icon[7], "101");
  EXPECT_EQ(icon[8], "Brindle");

  // Explorer restarting announces "TaskbarCreated": the icon comes back.
  ASSERT_TRUE(PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0));
  EXPECT_TRUE(WaitForRecords("Shell_NotifyIconW", 2));

  // A left click opens the panel; the menu's Quit ends the tray and its host.
  ASSERT_TRUE(PostMessageW(window, WM_APP + 1, 0, WM_LBUTTONUP));
  ASSERT_TRUE(WaitForRecords("ShellExecute", 1));
  EXPECT_EQ(Records("ShellExecute").front()[4], "--panel");
  // The panel it opened runs on: close it, as its close button would. It shares the test's output,
  // so one left running keeps the test from ending: a loaded machine may take long to show it.
  HWND panel = nullptr;
  // Allows 30 s (1500 x 20 ms). A panel that does not show up leaves panelPid at 0, and the steps
  // that close it are skipped.
  for (int i = 0; i < 1500 && panel == nullptr; ++i) {
    panel = FindWindowW(u"Brindle.NativePanel", nullptr);
    if (panel == nullptr) Sleep(20);
  }
  DWORD panelPid = 0;
  if (panel != nullptr) {
    // The process id has to be read before WM_CLOSE is posted, since the window can no longer tell
    // it once it is gone.
    GetWindowThreadProcessId(panel, &panelPid);
    PostMessageW(panel, WM_CLOSE, 0, 0);
  }
  ScriptMenuChoice(2);
  ASSERT_TRUE(PostMessageW(window, WM_APP + 1, 0, WM_RBUTTONUP));
  EXPECT_EQ(brindle::test::ExitCodeWithin(tray, 15000), 0u);
  if (panelPid != 0) {
    // Signal 0 delivers nothing and only asks whether the process exists, so a nonzero result is
    // taken as its end.
    const bool ended = brindle::test::WaitUntil([&] { return kill(static_cast<pid_t>(panelPid), 0) != 0; },
                                                std::chrono::seconds(15));
    EXPECT_TRUE(ended) << "the panel outlived its WM_CLOSE";
    if (!ended) kill(static_cast<pid_t>(panelPid), SIGKILL);
  }
  ASSERT_TRUE(WaitForRecords("TrackPopupMenu", 1));
  EXPECT_EQ(Records("TrackPopupMenu").front()[5], "1:Open Brindle|-|2:Quit");
  EXPECT_EQ(brindle::test::LocalHostGet("/api/status"), "") << "the port closed with the tray";
  EXPECT_EQ(Records("Shell_NotifyIconW").back()[2], "delete");
}

// The second tray finds the session already hosted and exits with 0. The first must still be
// running afterwards, which the short 200 ms wait shows by returning STILL_ACTIVE.
TEST_F(TrayModeTest, ASecondTrayOfAHostingSessionEndsAndLeavesTheFirst) {
  HANDLE first = StartProgram(u"--tray");
  ASSERT_NE(first, nullptr);
  HWND window = TrayWindowOf(first);
  ASSERT_NE(window, nullptr);
  HANDLE second = StartProgram(u"--tray");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(brindle::test::ExitCodeWithin(second, 15000), 0u);
  EXPECT_EQ(brindle::test::ExitCodeWithin(first, 200), STILL_ACTIVE);
  EXPECT_TRUE(Records("ShellExecute").empty()) << "a quiet start opens no panel";
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(brindle::test::ExitCodeWithin(first, 15000), 0u);
}

TEST_F(TrayModeTest, ATrayThatWouldHostTakesOverFromOneThatDoesNot) {
  // While a machine-wide host runs, the first tray leaves hosting to it.
  HANDLE host = StartProgram(u"--host");
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(!brindle::test::WaitForLocalStatus(200).empty());
  HANDLE first = StartProgram(u"--tray");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(TrayWindowOf(first), nullptr);
  TerminateProcess(host, 1);
  // Waiting for the host to be gone matters: a second tray started earlier could still find it
  // hosting and leave the first one in place.
  ASSERT_EQ(WaitForSingleObject(host, 5000), WAIT_OBJECT_0);

  // Now nobody hosts: a new tray closes the old one and hosts itself.
  HANDLE second = StartProgram(u"--tray");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(brindle::test::ExitCodeWithin(first, 15000), 0u) << "the first tray was closed";
  HWND window = TrayWindowOf(second);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(!brindle::test::WaitForLocalStatus(200).empty()) << "the new tray hosts";
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(brindle::test::ExitCodeWithin(second, 15000), 0u);
}

TEST_F(TrayModeTest, AnOldTrayThatIgnoresCloseKeepsItsPlaceAndTheNewOneEnds) {
  brindle::test::RunningTestChild old({.arguments = u"stubborn-tray 30000"});
  ASSERT_TRUE(old.started());
  HWND oldWindow = nullptr;
  for (int i = 0; i < 200 && oldWindow == nullptr; ++i) {
    // Searches by class alone, as the new tray has not been started yet and no other window of
    // that class is expected.
    oldWindow = FindWindowW(u"BrindleHost", nullptr);
    if (oldWindow == nullptr) Sleep(50);
  }
  ASSERT_NE(oldWindow, nullptr);
  HANDLE fresh = StartProgram(u"--tray");
  ASSERT_NE(fresh, nullptr);
  const ULONGLONG started = GetTickCount64();
  // Five seconds for the old tray to end, five more for the single-instance mutex: then it gives up.
  EXPECT_EQ(brindle::test::ExitCodeWithin(fresh, 20000), 0u);
  // The two waits add up to about 10 s, but the clock is read only after the program has started.
  // The bound of 9 s leaves room for that.
  EXPECT_GE(GetTickCount64() - started, 9000u);
  EXPECT_EQ(WaitForSingleObject(old.process(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the old tray still runs";
  EXPECT_TRUE(IsWindow(oldWindow));
  EXPECT_EQ(brindle::test::LocalHostGet("/api/status"), "") << "the new tray never hosted";
}

TEST_F(TrayModeTest, APortInUseEndsTheTrayWithTheHostsErrorBox) {
  // Something that is no host of ours holds the port; it marks the moment it listens.
  const std::filesystem::path listening = machine_.path() / "squatter-listens";
  // The exec makes python take over the background shell's process, so the id printed by echo is
  // the one that kill must reach. Its output is redirected so that the pipe carries the id alone.
  const std::string command = "exec python3 -c \"import socket,time; s=socket.socket(); "
                              "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(('127.0.0.1', 17581)); "
                              "s.listen(); open('" + listening.string() + "', 'w').close(); time.sleep(30)\" "
                              ">/dev/null 2>&1 & echo $!";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  int squatter = 0;
  ASSERT_EQ(fscanf(pipe, "%d", &squatter), 1);
  pclose(pipe);
  // The marker file is created after listen(), so the tray cannot start early and win the port.
  ASSERT_TRUE(brindle::test::WaitUntil([&] { return std::filesystem::exists(listening); }, std::chrono::seconds(10)));
  HANDLE tray = StartProgram(u"--tray");
  ASSERT_NE(tray, nullptr);
  const DWORD code = brindle::test::ExitCodeWithin(tray, 15000);
  // The exit code is kept and the port holder ended before any check, so a failed assertion does
  // not leave it behind.
  kill(squatter, SIGTERM);
  EXPECT_EQ(code, 1u);
  const auto boxes = Records("MessageBoxW");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0][3], "Brindle");
  EXPECT_NE(boxes[0][4].find("in use"), std::string::npos) << boxes[0][4];
  EXPECT_EQ(boxes[0][5], std::to_string(MB_ICONERROR));
}

}  // namespace
