/*
 * Exercises window classes, lookup, message queues, menus, tray icons and message boxes against a
 * live X server, within this process and with a child process. Tests that make windows run their
 * body through OnWindowThread, register the shared class and then read what RecordingProc left in
 * gSeen. That log is a plain global, so a test that uses it clears it before making its window.
 * Calls that would need a user are driven by files in the test's machine model: an answer is
 * written before the call, and the records are read back after the window thread has ended.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/utf_conversion.h"
#include "platform/windows.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace {

using brindle::test::ScopedVariable;

// One X server for the program, since the X back end keeps its shared connection to a display
// name for the life of the process. Windows are made on a thread of each test's own, whose
// connection closes when it ends, while the server still answers. Each test has a machine
// model of its own.
class WindowCoreTest : public ::testing::Test {
 protected:
  // Suite set-up runs before the first fixture object exists, which matters because display_ reads
  // server_ while the fixture is being constructed. The suite owns the raw pointer and
  // TearDownTestSuite deletes it.
  static void SetUpTestSuite() { server_ = new brindle::test::XvfbServer({.width = 640, .height = 480}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_->started()); }
  // Joins before returning, so a body may capture the test's locals by reference. A failed ASSERT
  // inside the body leaves just the body; the code after this call still runs.
  template <typename Body>
  static void OnWindowThread(Body body) {
    std::thread thread(body);
    thread.join();
  }

  static brindle::test::XvfbServer* server_;
  brindle::test::ScopedMachineRoot machine_;
  // Dereferences server_ during construction, so the suite's server object must already exist.
  ScopedVariable display_{"DISPLAY", server_->displayName()};
};

brindle::test::XvfbServer* WindowCoreTest::server_ = nullptr;

// Message and lParam pairs in arrival order. There is no lock: RecordingProc fills it on the
// thread that owns the window, and other threads in these tests only post.
std::vector<std::pair<UINT, LPARAM>> gSeen;

// Logs creation, destruction and everything from WM_APP upwards. Destruction also posts a quit
// with code 5, which a test can recognise as the wParam of WM_QUIT.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE || message == WM_DESTROY || message >= WM_APP) gSeen.emplace_back(message, lParam);
  if (message == WM_DESTROY) PostQuitMessage(5);
  return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the class once per process; tests share it.
void RegisterRecordingClass() {
  // The initialiser of a local static runs once even with several threads, and a second
  // RegisterClassW for the name would fail. The result is kept, so a failure is reported again on
  // each later call.
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = u"BrindleWindowTest";
    return RegisterClassW(&windowClass) != 0;
  }();
  ASSERT_TRUE(registered);
}

// No size and no WS_VISIBLE: these tests need a handle and a queue, not something on the screen.
HWND CreateRecordingWindow(const char16_t* title) {
  return CreateWindowExW(0, u"BrindleWindowTest", title, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Checks every 20 ms and once more after the deadline, so a condition that became true during the
// last sleep still counts. The condition runs repeatedly and may assign to captured variables.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

TEST_F(WindowCoreTest, ClassesAreOnePerNameWithoutCase) {
  OnWindowThread([&] {
    RegisterRecordingClass();
    WNDCLASSW again{};
    again.lpfnWndProc = RecordingProc;
    // Differs from the registered name in case alone, which is enough to collide.
    again.lpszClassName = u"brindlewindowtest";
    EXPECT_EQ(RegisterClassW(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    WNDCLASSW noProcedure{};
    noProcedure.lpszClassName = u"Other";
    EXPECT_EQ(RegisterClassW(&noProcedure), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateWindowExW(0, u"NeverRegistered", u"x", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  });
}

TEST_F(WindowCoreTest, WindowIsFoundOverTheXTreeUntilDestroyed) {
  OnWindowThread([&] {
    RegisterRecordingClass();
    gSeen.clear();
    HWND window = CreateRecordingWindow(u"Brindle");
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(gSeen.empty());
    EXPECT_EQ(gSeen.front().first, WM_CREATE);

    EXPECT_EQ(FindWindowW(u"BRINDLEWINDOWTEST", nullptr), window);
    EXPECT_EQ(FindWindowW(u"BrindleWindowTest", u"Brindle"), window);
    EXPECT_EQ(FindWindowW(u"BrindleWindowTest", u"brindle"), nullptr) << "titles compare exactly";
    EXPECT_EQ(FindWindowW(u"OtherClass", nullptr), nullptr);
    EXPECT_TRUE(IsWindow(window));
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(window, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, GetCurrentProcessId());

    // WM_CLOSE through DefWindowProcW destroys the window; its WM_DESTROY ends the loop.
    ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
    MSG message;
    int dispatched = 0;
    // WM_QUIT makes GetMessageW return 0, so it ends the loop uncounted. WM_DESTROY is sent
    // straight to the procedure while WM_CLOSE is being dispatched, which leaves one dispatched
    // message.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      DispatchMessageW(&message);
      ++dispatched;
    }
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 5u);
    EXPECT_EQ(dispatched, 1);
    EXPECT_EQ(gSeen.back().first, WM_DESTROY);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FindWindowW(u"BrindleWindowTest", nullptr), nullptr);
    // The handle is stale from here on: posting to it fails with an error code, and destroying it
    // again fails too.
    EXPECT_FALSE(PostMessageW(window, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(DestroyWindow(window));
  });
}

TEST_F(WindowCoreTest, MessagesFromOtherThreadsKeepTheirOrderAndValues) {
  OnWindowThread([&] {
    RegisterRecordingClass();
    gSeen.clear();
    HWND window = CreateRecordingWindow(u"order");
    ASSERT_NE(window, nullptr);
    std::thread poster([&] {
      // The values run from 0 down to -49, so a lost sign shows up as well as a wrong order.
      // WM_CLOSE goes last because it ends the receiving loop.
      for (int i = 0; i < 50; ++i) PostMessageW(window, WM_APP + 1, 0, -i);
      PostMessageW(window, WM_CLOSE, 0, 0);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    // The loop ends only once WM_CLOSE has arrived, so the poster has little left to do and the
    // join cannot wait on this thread.
    poster.join();
    std::vector<LPARAM> values;
    for (const auto& [seenMessage, lParam] : gSeen) {
      // The log also holds WM_CREATE and WM_DESTROY, which are left out of the comparison.
      if (seenMessage == WM_APP + 1) values.push_back(lParam);
    }
    ASSERT_EQ(values.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(values[i], -i);
  });
}

TEST_F(WindowCoreTest, NoDisplayNoWindow) {
  OnWindowThread([&] {
    RegisterRecordingClass();
    // Hides the fixture's DISPLAY for this scope. The environment belongs to the whole process,
    // but the main thread is waiting in join meanwhile.
    ScopedVariable noDisplay("DISPLAY", ":987654");
    EXPECT_EQ(CreateRecordingWindow(u"none"), nullptr);
  });
}

TEST_F(WindowCoreTest, WindowOfAnotherProcessTakesPostedIntegersAndCloses) {
  const auto messages = machine_.path() / "child-messages";
  brindle::test::RunningTestChild child({.arguments = u"window BrindleChildWindow " +
                                                      brindle::platform::Utf8ToUtf16(messages.string())});
  ASSERT_TRUE(child.started());
  HWND window = nullptr;
  // The child needs time to start and make its window. The condition stores the handle as it
  // polls, so window is set once the wait succeeds.
  ASSERT_TRUE(WaitUntil([&] { return (window = FindWindowW(u"BrindleChildWindow", u"child")) != nullptr; }));
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(window, &pid), 0u);
  EXPECT_EQ(pid, child.pid());

  // A negative lParam and, in the broadcast, the largest signed 32-bit value (0x7FFFFFFF =
  // 2147483647) show that both signs survive the way to another process.
  ASSERT_TRUE(PostMessageW(window, WM_APP + 1, WM_LBUTTONUP, -2));
  // The broadcast reaches every top-level window, the child's among them.
  ASSERT_TRUE(PostMessageW(HWND_BROADCAST, WM_APP + 2, 7, 0x7FFFFFFF));
  ASSERT_TRUE(WaitUntil([&] {
    std::ifstream file(messages);
    std::string all((std::istreambuf_iterator<char>(file)), {});
    // Looks for a second newline, so both lines are complete before they are parsed; a shorter
    // wait could read half a line.
    return all.find('\n', all.find('\n') + 1) != std::string::npos;
  }));
  std::ifstream file(messages);
  std::string first;
  std::string second;
  std::getline(file, first);
  std::getline(file, second);
  EXPECT_EQ(first, std::to_string(WM_APP + 1) + " " + std::to_string(WM_LBUTTONUP) + " -2");
  EXPECT_EQ(second, std::to_string(WM_APP + 2) + " 7 2147483647");

  EXPECT_FALSE(DestroyWindow(window)) << "another process's window";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Destroying is refused across processes, but a posted WM_CLOSE lets the child do it on its own
  // thread and exit with code 7.
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  ASSERT_EQ(WaitForSingleObject(child.process(), 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child.process(), &code));
  EXPECT_EQ(code, 7u);
  // The process ending and the X server dropping its window are separate events, so this is
  // polled.
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }));
}

TEST_F(WindowCoreTest, RegisteredMessagesAreOneNumberPerNameForTheMachine) {
  const UINT taskbar = RegisterWindowMessageW(u"TaskbarCreated");
  // Registered messages lie between 0xC000 and 0xFFFF, above the WM_APP range. Names compare
  // without case, and an empty name gives 0.
  EXPECT_GE(taskbar, 0xC000u);
  EXPECT_LE(taskbar, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageW(u"taskbarcreated"), taskbar);
  const UINT other = RegisterWindowMessageW(u"Brindle.Other");
  EXPECT_NE(other, taskbar);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
  // The table lives in the machine model, so other processes read the same numbers from it.
  std::ifstream table(machine_.path() / "user32" / "registered-messages");
  std::string line;
  // The first line keeps the spelling that was registered first; the lower-case request reused it.
  std::getline(table, line);
  EXPECT_EQ(line, "TaskbarCreated");
}

// The machine model's record of what the user saw, one line per call.
std::vector<std::vector<std::string>> ReadUiRecords(const std::filesystem::path& machine) {
  // Splits each line at its tabs. This works because tabs and line breaks inside a text are
  // written as escapes, as the MessageBoxW record shows. A file that cannot be opened gives an
  // empty list.
  std::vector<std::vector<std::string>> records;
  std::ifstream file(machine / "user32" / "records");
  std::string line;
  while (std::getline(file, line)) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    records.push_back(fields);
  }
  return records;
}

TEST_F(WindowCoreTest, MenuIconAndBoxesAreRecordedAndTheMenuAnswersAsScripted) {
  OnWindowThread([&] {
    RegisterRecordingClass();
    HWND window = CreateRecordingWindow(u"records");
    ASSERT_NE(window, nullptr);
    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1, u"Open"));
    ASSERT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 2, u"Quit"));
    // The refused item must not enter the menu; the recorded list "1:Open|-|2:Quit" confirms that.
    EXPECT_FALSE(AppendMenuW(menu, 0x1000, 3, u"odd flag"));
    // Without a scripted answer the menu is dismissed; a scripted one is taken once; a command the
    // menu does not hold is no choice.
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 3, 4, 0, window, nullptr), 0);
    std::ofstream(machine_.path() / "user32" / "answers" / "menu-choice") << "2\n";
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 3, 4, 0, window, nullptr), 2);
    // The answer 2 was used up by the call before, so this one is dismissed again.
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 3, 4, 0, window, nullptr), 0);
    std::ofstream(machine_.path() / "user32" / "answers" / "menu-choice") << "9";
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 3, 4, 0, window, nullptr), 0);
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(DestroyMenu(menu));

    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1;
    icon.uFlags = NIF_MESSAGE | NIF_TIP;
    icon.uCallbackMessage = WM_APP + 1;
    // The structure was zeroed, so the seven characters copied without a terminator are still
    // followed by one.
    std::u16string tip = u"Brindle";
    std::copy(tip.begin(), tip.end(), icon.szTip);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &icon)) << "never added";
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &icon));
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &icon));
    icon.cbSize = 4;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &icon));

    EXPECT_EQ(MessageBoxW(window, u"line one\nline\ttwo", u"Brindle", MB_ICONWARNING), IDOK);
    POINT cursor{-1, -1};
    EXPECT_TRUE(GetCursorPos(&cursor));
    EXPECT_GE(cursor.x, 0);
    EXPECT_TRUE(DestroyWindow(window));
  });

  const auto records = ReadUiRecords(machine_.path());
  // Four menu calls, one icon added, one deleted and one message box make seven. The deletion
  // before the add and the add with the wrong size leave no record.
  ASSERT_EQ(records.size(), 7u);
  const std::string pid = std::to_string(GetCurrentProcessId());
  for (const auto& record : records) EXPECT_EQ(record.at(1), pid);
  EXPECT_EQ(records[0].at(0), "TrackPopupMenu");
  EXPECT_EQ(records[0].at(5), "1:Open|-|2:Quit");
  EXPECT_EQ(records[4].at(0), "Shell_NotifyIconW");
  EXPECT_EQ(records[4].at(2), "add");
  EXPECT_EQ(records[4].at(4), "1");
  // The flags as a number: NIF_MESSAGE (1) | NIF_TIP (4) = 5.
  EXPECT_EQ(records[4].at(5), "5");
  EXPECT_EQ(records[4].at(6), std::to_string(WM_APP + 1));
  EXPECT_EQ(records[4].at(8), "Brindle");
  EXPECT_EQ(records[5].at(2), "delete");
  EXPECT_EQ(records[6].at(0), "MessageBoxW");
  EXPECT_EQ(records[6].at(3), "Brindle");
  EXPECT_EQ(records[6].at(4), "line one\\nline\\ttwo");
  EXPECT_EQ(records[6].at(5), std::to_string(MB_ICONWARNING));
}

// Placed by alignment, answered the same way; a parameter block of the wrong size is refused.
TEST_F(WindowCoreTest, AlignedMenuAnswersAsScripted) {
  OnWindowThread([&] {
    RegisterRecordingClass();
    HWND window = CreateRecordingWindow(u"aligned menu");
    ASSERT_NE(window, nullptr);
    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 101, u"English"));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING | MF_CHECKED, 102, u"Deutsch"));
    EXPECT_FALSE(AppendMenuW(menu, MF_SEPARATOR | MF_CHECKED, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // An ofstream does not create missing folders, so the folder has to exist before the answer is
    // written.
    std::filesystem::create_directories(machine_.path() / "user32" / "answers");
    std::ofstream(machine_.path() / "user32" / "answers" / "menu-choice") << "101\n";
    TPMPARAMS params{sizeof params, {0, 0, 10, 10}};
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTALIGN, 30, 48, window, &params), 101);
    // The scripted answer was taken by the first call, so the same menu now returns 0.
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTALIGN, 30, 48, window, nullptr), 0);
    params.cbSize = 4;
    EXPECT_FALSE(TrackPopupMenuEx(menu, TPM_RETURNCMD, 30, 48, window, &params));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_TRUE(DestroyWindow(window));
  });
  const auto records = ReadUiRecords(machine_.path());
  // The call with the wrong cbSize was refused before anything was recorded. The other two appear
  // under the name TrackPopupMenu although they went through TrackPopupMenuEx.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].at(0), "TrackPopupMenu");
  EXPECT_EQ(records[0].at(3), "30");
  // A checked item is marked with "+".
  EXPECT_EQ(records[0].at(5), "101:English|+102:Deutsch");
}

}  // namespace
