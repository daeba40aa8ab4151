// Window rectangles, painting and timers on an Xvfb of the test's own: the message loop's order
// (posted messages, then WM_PAINT, then WM_TIMER), timers replaced by id, the work area and DPI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/base/machine_model.h"
#include "platform/windows.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace {

// Log of the messages RecordingProc chose to keep, in the order they arrived. The vector is built
// on first use and lives as long as the process, so tests share it and SetUp has to empty it.
std::vector<UINT>& Seen() {
  static std::vector<UINT> seen;
  return seen;
}

// Keeps four kinds of message and passes everything on to DefWindowProcW. A timer is killed at its
// first dispatched tick, since it would otherwise repeat and fill the log. WM_APP + 1 is the
// tests' way to end Pump and is itself not logged.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT || message == WM_TIMER || message == WM_APP || message == WM_SIZE) Seen().push_back(message);
  if (message == WM_TIMER) KillTimer(window, wParam);
  if (message == WM_APP + 1) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

class WindowClientAreaTest : public ::testing::Test {
 protected:
  // DISPLAY must name the running server before the window is made. A failed assertion here skips
  // the test body, but TearDown still runs, with window_ still null.
  void SetUp() override {
    ASSERT_TRUE(xvfb_.started());
    display_ = std::make_unique<brindle::test::ScopedVariable>("DISPLAY", xvfb_.displayName());
    // The class outlives a single test, so it is registered once per process. A failed
    // registration leaves the flag false and the next test tries again.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW windowClass{};
      windowClass.lpfnWndProc = RecordingProc;
      windowClass.lpszClassName = u"ClientAreaTest";
      registered = RegisterClassW(&windowClass) != 0;
    }
    window_ = CreateWindowExW(0, u"ClientAreaTest", u"t", 0, 10, 20, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    // Drops whatever was logged while the window was being created, so that a test sees just its
    // own messages.
    Seen().clear();
  }
  void TearDown() override {
    // A test may have destroyed the window itself, as PostingToADestroyedWindowFails does.
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  // Runs until WM_QUIT, for which GetMessageW returns 0; a result of -1 for an error also ends it.
  // Post WM_APP + 1 before calling it, or it waits for messages without end.
  void Pump() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  }

  // Members are destroyed in reverse order, so display_ goes before the server it names.
  brindle::test::XvfbServer xvfb_;
  std::unique_ptr<brindle::test::ScopedVariable> display_;
  HWND window_ = nullptr;
};

TEST_F(WindowClientAreaTest, RectanglesFollowSetWindowPos) {
  RECT client{};
  ASSERT_TRUE(GetClientRect(window_, &client));
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);
  // The expected values follow from the new place: bottom is 50 + 240 = 290, and the client point
  // (5, 6) maps to (40 + 5, 50 + 6) = (45, 56). The client area starts at the window's own corner,
  // with no frame in between.
  ASSERT_TRUE(SetWindowPos(window_, nullptr, 40, 50, 320, 240, SWP_NOZORDER));
  EXPECT_EQ(Seen(), std::vector<UINT>{WM_SIZE});
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(window_, &rect));
  EXPECT_EQ(rect.left, 40);
  EXPECT_EQ(rect.bottom, 290);
  POINT point{5, 6};
  ASSERT_TRUE(ClientToScreen(window_, &point));
  EXPECT_EQ(point.x, 45);
  EXPECT_EQ(point.y, 56);
  // SWP_NOSIZE makes the zero width and height count for nothing; the window just moves to (0, 0).
  EXPECT_TRUE(SetWindowPos(window_, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  EXPECT_EQ(Seen().size(), 1u);  // a move alone sends no WM_SIZE
  EXPECT_FALSE(GetClientRect(nullptr, &rect));
}

TEST_F(WindowClientAreaTest, PostedMessagesComeBeforePaintAndPaintBeforeTimers) {
  ShowWindow(window_, SW_SHOW);
  SetTimer(window_, 7, 10, nullptr);
  Sleep(30);  // the timer is due before the loop runs
  // Now a timer, a paint and two posted messages are all pending at once, so the order comes from
  // the loop and not from when each was requested.
  InvalidateRect(window_, nullptr, FALSE);
  PostMessageW(window_, WM_APP, 0, 0);
  PostMessageW(window_, WM_APP + 1, 0, 0);
  Pump();
  // WM_APP and the quit request first; the loop ended before paint and timer.
  ASSERT_EQ(Seen(), std::vector<UINT>{WM_APP});
  PostMessageW(window_, WM_APP + 1, 0, 0);
  // The next loop: WM_APP+1 first (it ends the loop at once).
  Pump();
  Seen().clear();
  // Timer 7 had no WM_TIMER dispatched in the first loop, so it may still be running. The last
  // check therefore looks at the kind of message and not at the timer's id.
  SetTimer(window_, 8, 10, nullptr);
  Sleep(30);
  InvalidateRect(window_, nullptr, FALSE);
  MSG message;
  ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_PAINT));
  DispatchMessageW(&message);  // DefWindowProc validates
  // The timer can surface here because the paint was dispatched; a window left invalid would yield
  // WM_PAINT again.
  ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_TIMER));
}

TEST_F(WindowClientAreaTest, TimersFireOncePerIdAndAreReplacedBySettingAgain) {
  ShowWindow(window_, SW_SHOW);
  MSG message;
  SetTimer(window_, 3, 5000, nullptr);
  SetTimer(window_, 3, 20, nullptr);  // replaces the 5 s one
  const ULONGLONG start = GetTickCount64();
  // Paints and the activation of the shown (and exposed) window come first.
  do {
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    // A paint has to be dispatched to validate the window, or this loop would keep getting
    // WM_PAINT.
    if (message.message == WM_PAINT || message.message == WM_ACTIVATE) DispatchMessageW(&message);
  } while (message.message == WM_PAINT || message.message == WM_ACTIVATE);
  EXPECT_EQ(message.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(message.wParam, 3u);
  // The bound tells the two timers apart: the 20 ms one ends the wait well below a second, the
  // 5000 ms one would not.
  EXPECT_LT(GetTickCount64() - start, 1000u);
  // WM_TIMER was fetched but not dispatched, so RecordingProc has not killed the timer and the
  // first KillTimer still finds it.
  EXPECT_TRUE(KillTimer(window_, 3));
  EXPECT_FALSE(KillTimer(window_, 3));
}

TEST_F(WindowClientAreaTest, PaintCollectsTheUpdateRectangle) {
  ShowWindow(window_, SW_SHOW);
  PAINTSTRUCT paint{};
  // Takes the update area left by showing the window; otherwise the union below could cover the
  // full 300 by 200.
  BeginPaint(window_, &paint);  // the first paint of the shown window
  const RECT a{10, 10, 20, 20};
  const RECT b{50, 5, 60, 15};
  InvalidateRect(window_, &a, FALSE);
  InvalidateRect(window_, &b, FALSE);
  // The result is the box around both rectangles: left min(10, 50) = 10, top min(10, 5) = 5, right
  // max(20, 60) = 60, bottom max(20, 15) = 20.
  BeginPaint(window_, &paint);
  EXPECT_EQ(paint.rcPaint.left, 10);
  EXPECT_EQ(paint.rcPaint.top, 5);
  EXPECT_EQ(paint.rcPaint.right, 60);
  EXPECT_EQ(paint.rcPaint.bottom, 20);
  BeginPaint(window_, &paint);
  EXPECT_EQ(paint.rcPaint.right, 0);  // empty once taken
  EXPECT_TRUE(EndPaint(window_, &paint));
}

TEST_F(WindowClientAreaTest, PostingToADestroyedWindowFails) {
  ASSERT_TRUE(DestroyWindow(window_));
  EXPECT_FALSE(PostMessageW(window_, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(SendMessageW(window_, WM_APP, 0, 0), 0);
}

TEST_F(WindowClientAreaTest, DpiWorkAreaAndFrameMetrics) {
  // Xvfb starts without Xft.dpi: 96.
  EXPECT_EQ(GetDpiForSystem(), 96u);
  EXPECT_EQ(GetDpiForWindow(window_), 96u);
  EXPECT_EQ(GetDpiForWindow(nullptr), 0u);
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right, 1920);
  EXPECT_EQ(work.bottom, 1080);
  // The three values fit a 4 pixel width at 96 DPI: 4 * 144 / 96 = 6 and 4 * 192 / 96 = 8.
  EXPECT_EQ(GetSystemMetricsForDpi(SM_CXPADDEDBORDER, 96), 4);
  EXPECT_EQ(GetSystemMetricsForDpi(SM_CYFRAME, 144), 6);
  EXPECT_EQ(GetSystemMetricsForDpi(SM_CXFRAME, 192), 8);
}

TEST_F(WindowClientAreaTest, WorkAreaFollowsTheWindowManagerElseTheModelsInset) {
  brindle::test::ScopedMachineRoot machineRoot;
  // The temporary stream closes at the end of the statement, so the line is on disk before the
  // work area is asked for.
  std::ofstream(brindle::platform::MachineFolder("user32") + "/appearance") << "work-area-inset 0 0 0 48\n";
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.left, 0);
  EXPECT_EQ(work.top, 0);
  EXPECT_EQ(work.right, 1920);
  EXPECT_EQ(work.bottom, 1080 - 48);
  // A window manager's _NET_WORKAREA wins over the model.
  ASSERT_EQ(std::system(("xprop -display " + xvfb_.displayName() +
                         " -root -format _NET_WORKAREA 32c -set _NET_WORKAREA '10, 20, 1900, 1000'")
                            .c_str()),
            0);
  // _NET_WORKAREA holds x, y, width and height, while RECT holds edges: right is 10 + 1900 = 1910
  // and bottom is 20 + 1000 = 1020.
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.left, 10);
  EXPECT_EQ(work.top, 20);
  EXPECT_EQ(work.right, 1910);
  EXPECT_EQ(work.bottom, 1020);
}

TEST_F(WindowClientAreaTest, SessionDpiIsThePrimaryDisplaysDpi) {
  ASSERT_EQ(std::system(("echo 'Xft.dpi: 144' | xrdb -display " + xvfb_.displayName() + " -merge").c_str()), 0);
  EXPECT_EQ(GetDpiForSystem(), 144u);
  EXPECT_EQ(GetDpiForWindow(window_), 144u);
  // The machine model's display list stands in for what X cannot show: its primary output's DPI.
  brindle::test::ScopedMachineRoot machineRoot;
  std::filesystem::create_directories(brindle::platform::MachineFolder("displays"));
  std::ofstream(brindle::platform::MachineFolder("displays") + "/fixture")
      << "adapter 1 4318 0 Test adapter\n"
         "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 120 0\n"
         "output \\\\.\\DISPLAY2 1920 0 3840 2160 1 1 0 60 192 1\n";
  EXPECT_EQ(GetDpiForSystem(), 192u);
}

TEST_F(WindowClientAreaTest, IconicWindowsAreNotPainted) {
  ShowWindow(window_, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(window_));
  InvalidateRect(window_, nullptr, FALSE);
  // UpdateWindow reports success although nothing is painted. The empty log also shows that
  // minimising logged no WM_SIZE.
  EXPECT_TRUE(UpdateWindow(window_));
  EXPECT_TRUE(Seen().empty());
  ShowWindow(window_, SW_RESTORE);
  EXPECT_FALSE(IsIconic(window_));
  // No message loop runs in this test, so the single WM_PAINT reaches the procedure through
  // UpdateWindow itself.
  UpdateWindow(window_);
  EXPECT_EQ(Seen(), std::vector<UINT>{WM_PAINT});
}

}  // namespace
