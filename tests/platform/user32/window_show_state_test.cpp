// Minimised, shown and hidden top-level windows as other X clients see them on an Xvfb of the
// test's own (no window manager): ICCCM WM_STATE written for this process's windows, read for
// another client's (IsIconic), another client's window shown and minimised through ShowWindow,
// and this process following a change another client makes to its window.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "platform/windows.h"
#include "tests/support/shared_xvfb_test.h"
#include "tests/support/test_window_class.h"
#include "tests/support/ui_thread.h"
#include "tests/support/wait_for.h"

namespace brindle::test {
namespace {

std::atomic<int> paints{0};

LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) ++paints;
  return DefWindowProcW(window, message, wParam, lParam);
}

class WindowShowStateTest : public SharedXvfbTest<800, 600> {
 protected:
  void SetUp() override {
    SharedXvfbTest::SetUp();
    if (HasFatalFailure()) return;
    other_ = XOpenDisplay(server_->displayName().c_str());
    ASSERT_NE(other_, nullptr);
    wmState_ = XInternAtom(other_, "WM_STATE", False);
    ASSERT_TRUE(RegisterTestWindowClass(u"ShowStateTest", CountingProc));
  }
  void TearDown() override {
    if (ui_) {
      ui_->Run([this] {
        if (IsWindow(own_)) DestroyWindow(own_);
      });
      ui_.reset();
    }
    XCloseDisplay(other_);
  }

  HWND CreateOwnWindow() {
    ui_ = std::make_unique<UiThread>();
    ui_->Run([this] {
      own_ = CreateWindowExW(0, u"ShowStateTest", u"own", WS_POPUP | WS_VISIBLE, 10, 10, 200, 150, nullptr, nullptr,
                             nullptr, nullptr);
    });
    return own_;
  }
  // What the other client reads: WM_STATE's first field, -1 without the property.
  long StateSeenByOther(Window window) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    long state = -1;
    if (XGetWindowProperty(other_, window, wmState_, 0, 2, False, wmState_, &type, &format, &count, &remaining,
                           &data) == Success &&
        data != nullptr) {
      if (format == 32 && count >= 1) state = reinterpret_cast<long*>(data)[0];
      XFree(data);
    }
    return state;
  }
  bool MappedForOther(Window window) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(other_, window, &attributes) != 0 && attributes.map_state == IsViewable;
  }
  // The other client changes a window's state as a window manager would.
  void SetStateAsOther(Window window, long state, bool mapped) const {
    const long value[2] = {state, 0};
    XChangeProperty(other_, window, wmState_, wmState_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 2);
    if (mapped) XMapWindow(other_, window);
    else XUnmapWindow(other_, window);
    XSync(other_, False);
  }
  static Window XId(HWND window) { return static_cast<Window>(reinterpret_cast<UINT_PTR>(window)); }
  static HWND Handle(Window window) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(window)); }

  Display* other_ = nullptr;
  Atom wmState_ = 0;
  std::unique_ptr<UiThread> ui_;
  HWND own_ = nullptr;
};

TEST_F(WindowShowStateTest, OurMinimisedWindowIsIconicForOtherClients) {
  const HWND window = CreateOwnWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(StateSeenByOther(XId(window)), 1);  // NormalState
  EXPECT_TRUE(MappedForOther(XId(window)));
  ui_->Run([&] { ShowWindow(window, SW_MINIMIZE); });
  EXPECT_EQ(StateSeenByOther(XId(window)), 3);  // IconicState
  EXPECT_FALSE(MappedForOther(XId(window)));
  EXPECT_TRUE(IsIconic(window));
  ui_->Run([&] { ShowWindow(window, SW_RESTORE); });
  EXPECT_EQ(StateSeenByOther(XId(window)), 1);
  EXPECT_TRUE(MappedForOther(XId(window)));
  EXPECT_FALSE(IsIconic(window));
  ui_->Run([&] { ShowWindow(window, SW_HIDE); });
  EXPECT_EQ(StateSeenByOther(XId(window)), 0);  // WithdrawnState
  EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(WindowShowStateTest, AnotherClientsWindowIsReadAndShownThroughItsState) {
  const Window foreign = XCreateSimpleWindow(other_, DefaultRootWindow(other_), 300, 10, 120, 90, 0, 0, 0);
  XMapWindow(other_, foreign);
  XSync(other_, False);
  const HWND handle = Handle(foreign);
  EXPECT_FALSE(IsIconic(handle)) << "no WM_STATE: not minimised";
  SetStateAsOther(foreign, 3, false);
  EXPECT_TRUE(IsIconic(handle));
  SetStateAsOther(foreign, 1, true);
  EXPECT_FALSE(IsIconic(handle));

  // ShowWindow on a window we do not own: minimised and restored through the X server.
  EXPECT_TRUE(ShowWindow(handle, SW_MINIMIZE));  // it was visible
  EXPECT_EQ(StateSeenByOther(foreign), 3);
  EXPECT_FALSE(MappedForOther(foreign));
  EXPECT_TRUE(IsIconic(handle));
  EXPECT_FALSE(ShowWindow(handle, SW_RESTORE));
  EXPECT_EQ(StateSeenByOther(foreign), 1);
  EXPECT_TRUE(MappedForOther(foreign));
  EXPECT_TRUE(IsWindowVisible(handle));
  XDestroyWindow(other_, foreign);
  XSync(other_, False);
  SetLastError(0);
  EXPECT_FALSE(ShowWindow(handle, SW_SHOW));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowShowStateTest, OurWindowFollowsAnotherClientsChangeAndPaintsWhenRestored) {
  const HWND window = CreateOwnWindow();
  ASSERT_NE(window, nullptr);
  ui_->Run([&] { ShowWindow(window, SW_MINIMIZE); });
  ASSERT_TRUE(IsIconic(window));
  const int before = paints.load();
  // Another program restores it, as a second start of the panel does.
  SetStateAsOther(XId(window), 1, true);
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(window); }));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(WaitFor([&] { return paints.load() > before; }));
  // And minimises it again.
  SetStateAsOther(XId(window), 3, false);
  EXPECT_TRUE(WaitFor([&] { return IsIconic(window) != FALSE; }));
}

}  // namespace
}  // namespace brindle::test
