// WM_DISPLAYCHANGE from the X server's RandR: a mode switch made with xrandr on Xorg with the
// dummy driver reaches each top-level window once, with the colour depth and the new desktop
// size, and no message-only window.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/windows.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_window_class.h"
#include "tests/support/ui_thread.h"
#include "tests/support/wait_for.h"
#include "tests/support/xorg_dummy_server.h"

namespace brindle::test {
namespace {

// The window procedure appends each WM_DISPLAYCHANGE to a locked list from the UI thread, and the
// test thread reads copies of that list. The server and DISPLAY are set up before any window is
// created, so the windows belong to that server. The test first checks that creating windows
// reports nothing, then switches the mode and waits for both the expected messages and possible
// extra ones.
struct Seen {
  HWND window;
  WPARAM wParam;
  LPARAM lParam;
};

std::mutex seenLock;
std::vector<Seen> seen;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DISPLAYCHANGE) {
    std::lock_guard hold(seenLock);
    seen.push_back({window, wParam, lParam});
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Returns a copy, so the caller can walk the entries without the lock while the UI thread may
// still add more.
std::vector<Seen> Changes() {
  std::lock_guard hold(seenLock);
  return seen;
}

TEST(WindowDisplayChangeTest, AModeSwitchReachesEachTopLevelWindowOnceWithTheNewSize) {
  XorgDummyServer server;
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.ShowOutput("DUMMY0", {{1280, 720, 60}, {1024, 768, 60}}, true));
  ScopedVariable display("DISPLAY", server.displayName());
  ASSERT_TRUE(RegisterTestWindowClass(u"DisplayChangeTest", RecordingProc));

  UiThread ui;
  HWND shown = nullptr;
  HWND hidden = nullptr;
  HWND messageOnly = nullptr;
  ui.Run([&] {
    shown = CreateWindowExW(0, u"DisplayChangeTest", u"shown", WS_POPUP | WS_VISIBLE, 10, 10, 200, 150, nullptr,
                            nullptr, nullptr, nullptr);
    hidden = CreateWindowExW(0, u"DisplayChangeTest", u"hidden", WS_POPUP, 10, 10, 200, 150, nullptr, nullptr,
                             nullptr, nullptr);
    messageOnly = CreateWindowExW(0, u"DisplayChangeTest", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  });
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(hidden, nullptr);
  ASSERT_NE(messageOnly, nullptr);
  // Leaves time for a stray message caused by window creation, which would otherwise be counted
  // with the mode switch.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Changes().empty());

  server.Xrandr("--output DUMMY0 --mode " + DummyModeName({1024, 768, 60}));
  // Confirms that the switch took effect, so a timeout on the next line points at message delivery
  // and not at xrandr.
  ASSERT_EQ(server.CurrentMode("DUMMY0"), "1024x768_60");
  ASSERT_TRUE(WaitFor([] { return Changes().size() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // nothing more comes
  const std::vector<Seen> changes = Changes();
  // Fatal on purpose, because the entries are indexed below.
  ASSERT_EQ(changes.size(), 2u);
  for (const Seen& change : changes) {
    EXPECT_TRUE(change.window == shown || change.window == hidden);
    EXPECT_EQ(change.wParam, 32u);
    // The width is in the low word and the height in the high word, so 1024 by 768 arrives as
    // 0x03000400.
    EXPECT_EQ(LOWORD(change.lParam), 1024);
    EXPECT_EQ(HIWORD(change.lParam), 768);
  }
  // The loop alone would accept two messages to the same window; different handles prove that each
  // top-level window got one.
  EXPECT_NE(changes[0].window, changes[1].window);
  // A window can be destroyed only by the thread that created it.
  ui.Run([&] {
    DestroyWindow(shown);
    DestroyWindow(hidden);
    DestroyWindow(messageOnly);
  });
}

}  // namespace
}  // namespace brindle::test
