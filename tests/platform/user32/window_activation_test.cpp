// Activation, focus and the keyboard across windows and processes on an Xvfb of the test's own:
// WM_ACTIVATE when another window (this process's or another client's) takes the focus,
// SetForegroundWindow raising and focusing, the window manager's close request as WM_CLOSE, and
// typed characters through TranslateMessage.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows.h"
#include "tests/rtc/command_output.h"
#include "tests/support/focused_window.h"
#include "tests/support/message_log.h"
#include "tests/support/shared_xvfb_test.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_window_class.h"
#include "tests/support/ui_thread.h"
#include "tests/support/wait_for.h"

namespace brindle::test {
namespace {

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ACTIVATE || message == WM_CHAR || message == WM_CLOSE || message == WM_SETFOCUS ||
      message == WM_KILLFOCUS) {
    TestMessageLog().Note(window, message, wParam);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class WindowActivationTest : public SharedXvfbTest<800, 600> {
 protected:
  void SetUp() override {
    SharedXvfbTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(RegisterTestWindowClass(u"ActivationTest", RecordingProc));
    TestMessageLog().Clear();
    ui_ = std::make_unique<UiThread>();
    ui_->Run([this] {
      first_ = CreateWindowExW(0, u"ActivationTest", u"first", WS_POPUP | WS_VISIBLE, 10, 10, 200, 150, nullptr,
                               nullptr, nullptr, nullptr);
      second_ = CreateWindowExW(0, u"ActivationTest", u"second", WS_POPUP | WS_VISIBLE, 300, 10, 200, 150, nullptr,
                                nullptr, nullptr, nullptr);
    });
    ASSERT_NE(first_, nullptr);
    ASSERT_NE(second_, nullptr);
  }
  void TearDown() override {
    ui_->Run([this] {
      for (HWND window : {first_, second_}) {
        if (IsWindow(window)) DestroyWindow(window);
      }
    });
    ui_.reset();
  }
  static bool Saw(HWND window, UINT message, WPARAM wParam) { return TestMessageLog().Saw(window, message, wParam); }
  static void ClearLog() { TestMessageLog().Clear(); }
  HWND ActiveWindow() {
    HWND active = nullptr;
    ui_->Run([&] { active = GetActiveWindow(); });
    return active;
  }
  static std::u16string Typed(HWND window) {
    std::u16string text;
    for (const SeenMessage& seen : TestMessageLog().Snapshot()) {
      if (seen.window == window && seen.message == WM_CHAR) text += static_cast<char16_t>(seen.wParam);
    }
    return text;
  }

  ScopedMachineRoot machine_;
  std::unique_ptr<UiThread> ui_;
  HWND first_ = nullptr;
  HWND second_ = nullptr;
};

TEST_F(WindowActivationTest, ATopLevelLosingTheFocusToAnyWindowIsDeactivated) {
  // Each shown window was activated in turn; the foreground call brings the first back.
  ui_->Run([this] { EXPECT_TRUE(SetForegroundWindow(first_)); });
  ASSERT_TRUE(WaitFor([this] { return ActiveWindow() == first_; }));
  ui_->Run([this] {
    // Activated, DefWindowProcW gave the window the focus.
    EXPECT_EQ(GetFocus(), first_);
    EXPECT_EQ(GetForegroundWindow(), first_);
  });
  ClearLog();
  // To this process's other window, by a click.
  CommandOutput("xdotool mousemove 400 80 click 1");
  ASSERT_TRUE(WaitFor([this] { return Saw(first_, WM_ACTIVATE, WA_INACTIVE); }));
  EXPECT_TRUE(WaitFor([this] { return Saw(second_, WM_ACTIVATE, WA_ACTIVE); }));
  ui_->Run([this] { EXPECT_EQ(GetFocus(), second_); });
  ClearLog();
  // To another client's window.
  FocusedWindow other(server_->displayName(), 100, 100, KeyPressMask);
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(WaitFor([this] { return Saw(second_, WM_ACTIVATE, WA_INACTIVE); }));
  EXPECT_TRUE(WaitFor([this] { return ActiveWindow() == nullptr; }));
}

TEST_F(WindowActivationTest, SetForegroundWindowRaisesAHiddenWindowAndGivesItTheKeys) {
  ui_->Run([this] {
    ShowWindow(first_, SW_HIDE);
    EXPECT_TRUE(SetForegroundWindow(first_));
    EXPECT_TRUE(IsWindowVisible(first_));
  });
  ASSERT_TRUE(WaitFor([this] {
    HWND focus = nullptr;
    ui_->Run([&] { focus = GetFocus(); });
    return focus == first_;
  }));
  // Typed text arrives as characters, with Shift and control codes.
  CommandOutput("xdotool type --delay 30 'aB1-'; xdotool key ctrl+a Return BackSpace");
  EXPECT_TRUE(WaitFor([this] { return Typed(first_) == u"aB1-\x01\r\b"; }))
      << "typed " << Typed(first_).size() << " characters";
}

TEST_F(WindowActivationTest, TheWindowManagersCloseRequestBecomesWmClose) {
  Display* display = XOpenDisplay(server_->displayName().c_str());
  ASSERT_NE(display, nullptr);
  const auto window = static_cast<Window>(reinterpret_cast<UINT_PTR>(second_));
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  // The window announces the protocol, as ICCCM asks of a window that takes the request.
  Atom* protocols = nullptr;
  int count = 0;
  ASSERT_NE(XGetWMProtocols(display, window, &protocols, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(protocols[0], deleteWindow);
  XFree(protocols);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(deleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  ASSERT_TRUE(WaitFor([this] { return Saw(second_, WM_CLOSE, 0); }));
  // DefWindowProcW destroyed it.
  EXPECT_TRUE(WaitFor([this] { return !IsWindow(second_); }));
}

}  // namespace
}  // namespace brindle::test
