#include <gtest/gtest.h>

#include <thread>

#include "platform/user32/monitor_power_backend.h"
#include "platform/windows.h"
#include "tests/support/desktop_model.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest's names

namespace {

using brindle::test::ScopedMachineRoot;
using brindle::test::XvfbServer;

POINT PointerOf(Display* display) {
  Window root, child;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
  return {rootX, rootY};
}

// The inserted events travel on the input code's own connection, which the server may read after
// this one: the pointer is watched until it gets there.
bool PointerReaches(Display* display, LONG x, LONG y) {
  return brindle::test::WaitFor([&] {
    const POINT at = PointerOf(display);
    return at.x == x && at.y == y;
  });
}

INPUT RelativeMove(LONG dx, LONG dy) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.dwFlags = MOUSEEVENTF_MOVE;
  return input;
}

class SendInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started());
    oracle_ = XOpenDisplay(server_.displayName().c_str());
    ASSERT_NE(oracle_, nullptr);
    XWarpPointer(oracle_, None, DefaultRootWindow(oracle_), 0, 0, 0, 0, 100, 100);
    XSync(oracle_, False);
  }
  void TearDown() override {
    if (oracle_) XCloseDisplay(oracle_);
  }

  ScopedMachineRoot root_;
  XvfbServer server_{{.width = 640, .height = 480}};
  brindle::test::ScopedVariable display_{"DISPLAY", server_.displayName()};
  Display* oracle_ = nullptr;
};

TEST_F(SendInputTest, RelativeMovesReachTheInputDesktopsDisplay) {
  INPUT moves[] = {RelativeMove(5, 7), RelativeMove(0, 0), RelativeMove(-2, 3)};
  EXPECT_EQ(SendInput(3, moves, sizeof(INPUT)), 3u);
  EXPECT_TRUE(PointerReaches(oracle_, 103, 110));
}

TEST_F(SendInputTest, NothingIsInsertedFromAThreadOffTheInputDesktop) {
  brindle::test::SetInputDesktop("Winlogon");
  brindle::test::SetDesktopDisplay("Winlogon", server_.displayName());
  INPUT move = RelativeMove(5, 5);
  std::thread([&] { EXPECT_EQ(SendInput(1, &move, sizeof(INPUT)), 0u); }).join();
  std::thread([&] {
    HDESK input = OpenInputDesktop(0, FALSE, GENERIC_ALL);
    ASSERT_TRUE(SetThreadDesktop(input));
    EXPECT_EQ(SendInput(1, &move, sizeof(INPUT)), 1u);
    CloseDesktop(input);
  }).join();
  ASSERT_TRUE(PointerReaches(oracle_, 105, 105));
  // The refused move, had it gone out first, would carry the pointer on to 110.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(PointerOf(oracle_).x, 105);
}

TEST_F(SendInputTest, RefusesABadRecordSize) {
  INPUT move = RelativeMove(1, 1);
  SetLastError(0);
  EXPECT_EQ(SendInput(1, &move, sizeof(INPUT) - 1), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(SendInput(1, nullptr, sizeof(INPUT)), 0u);
  EXPECT_EQ(SendInput(0, nullptr, sizeof(INPUT)), 0u);
}

TEST_F(SendInputTest, MonitorPowerOnWithoutDpmsIsRecorded) {
  const auto before = brindle::platform::RecordedMonitorPowerRequests();
  EXPECT_TRUE(SendNotifyMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, -1));
  EXPECT_EQ(brindle::platform::RecordedMonitorPowerRequests(), before + 1);  // Xvfb has no DPMS
  EXPECT_FALSE(SendNotifyMessageW(HWND_BROADCAST, WM_SYSCOMMAND + 1, SC_MONITORPOWER, -1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

}  // namespace
