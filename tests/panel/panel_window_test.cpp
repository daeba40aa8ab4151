// The panel as the user meets it: RunPanel on a UI thread of the test against the fake host, on
// an Xvfb of its own, driven with xdotool (clicks, drags, held keys) and by other processes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "panel/controls/panel_controls.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/panel_state.h"
#include "panel/window/panel_window.h"
#include "platform/advapi32/winreg.h"
#include "platform/kernel32/test_clock.h"
#include "platform/windows.h"
#include "tests/panel/support/fake_host.h"
#include "tests/panel/support/running_panel_fixture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

// Answer of a host whose link is up: the url is filled in, so the panel polls at its slow rate and
// Copy link has something to copy. Direct access is off here, which is why the first press of its
// switch must ask for true.
constexpr char kReadyStatus[] =
    R"({"name":"studio-pc","url":"https://studio-pc.tail0123.ts.net:7443/","displays":[{"id":"1"}],)"
    R"("language":"en","direct":{"enabled":false,"port":7444,"addresses":[{"label":"LAN","url":"http://192.168.1.20:7444/",)"
    R"("shareUrl":"http://192.168.1.20:7444/?passcode=0123456789abcdef"}]}})";

class PanelWindowTest : public RunningPanelFixture {
 protected:
  PanelWindowTest() : RunningPanelFixture(kReadyStatus) {}

  // The exit code stays at -1 while the panel runs. The join comes only after another value is
  // seen, so a panel that hangs gives false within the limit instead of blocking the test. After
  // true the thread is already joined, so this is called once per start.
  bool Ended(int limitMs) {
    if (!WaitFor([this] { return exitCode_.load() != -1; }, limitMs)) return false;
    ui_.join();
    return true;
  }
};

TEST_F(PanelWindowTest, OpensAtItsSizeAsksTheHostAndEndsOnWmCloseFromAnotherProcess) {
  const HWND window = StartPanel();
  ASSERT_NE(window, nullptr);
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.right - rect.left, 520 + 2 * 8);  // 520 DIP and the frame, at 96 DPI
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 520);
  EXPECT_TRUE(WaitFor([] { return !Host().LogOf("/api/peers").empty(); }, 5000));
  for (const Received& request : Host().LogOf("/api/status")) EXPECT_EQ(request.method, "GET");

  // The close is posted by a child process, so it has to reach the panel's message loop from
  // outside. The window lookup after the join then shows that the window went with the thread.
  RunningTestChild closer({.arguments = u"post-close Brindle.NativePanel"});
  ASSERT_TRUE(closer.started());
  ASSERT_TRUE(Ended(5000));
  EXPECT_EQ(exitCode_.load(), 0);
  EXPECT_EQ(FindWindowW(kPanelWindowClass, nullptr), nullptr);
}

TEST_F(PanelWindowTest, FirstWidthFollowsTheDpiAndTheTextScale) {
  const struct {
    int dpi;
    // The two factors multiply: 144 DPI at 150 % gives 520 * 144 * 150 / 9600 = 1170 pixels, where
    // 9600 is 96 DPI times 100 %. Either factor alone gives 780.
    int textScale;
  } cases[] = {{96, 100}, {144, 100}, {96, 150}, {144, 150}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::to_string(entry.dpi) + " DPI, text " + std::to_string(entry.textScale) + " %");
    // The merge must come before the start, because the test is about the width the window opens
    // with. It replaces this one resource and leaves the display's others alone.
    ASSERT_EQ(std::system(("echo 'Xft.dpi: " + std::to_string(entry.dpi) + "' | xrdb -display " +
                           server_->displayName() + " -merge")
                              .c_str()),
              0);
    const DWORD scale = static_cast<DWORD>(entry.textScale);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Accessibility", u"TextScaleFactor", REG_DWORD,
                              &scale, sizeof scale),
              ERROR_SUCCESS);
    const HWND window = StartPanel();
    ASSERT_NE(window, nullptr);
    const UINT dpi = static_cast<UINT>(entry.dpi);
    // One side's frame is the sizing border plus the padding. It is taken for the DPI alone, since
    // the text scale widens the content but not the frame.
    const int frame = GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(window, &rect));
    // 520 DIP at the DPI and the text scale, and the side frames; the height then fits the content.
    EXPECT_EQ(rect.right - rect.left, 520 * entry.dpi * entry.textScale / 9600 + 2 * frame);
    EXPECT_GE(rect.bottom - rect.top, 400 * entry.dpi * entry.textScale / 9600);
    // The running panel has to end before the next round changes the settings and starts another
    // one on the same thread member.
    EndRunningPanel(ui_);
  }
  // The resource lives in the X server and outlasts the panels, so it goes back to 96 for whatever
  // starts on this display next.
  ASSERT_EQ(std::system(("echo 'Xft.dpi: 96' | xrdb -display " + server_->displayName() + " -merge").c_str()), 0);
}

TEST_F(PanelWindowTest, ClickOnTheCloseButtonEndsThePanel) {
  const HWND window = StartPanel();
  ASSERT_NE(window, nullptr);
  Click(ControlScreenCentre(window, WinCloseBtn));
  ASSERT_TRUE(Ended(5000));
  EXPECT_EQ(exitCode_.load(), 0);
}

TEST_F(PanelWindowTest, CopyLinkPutsTheShareLinkOnTheClipboardForOtherPrograms) {
  const HWND window = StartPanel();
  ASSERT_NE(window, nullptr);
  // The window can be up before the button is usable, so the click waits until the button is both
  // visible and enabled.
  ASSERT_TRUE(WaitFor([] { return GetPanelControl(CopyLink).visible && GetPanelControl(CopyLink).enabled; }, 3000));
  Click(ControlScreenCentre(window, CopyLink));
  ASSERT_TRUE(WaitFor([] { return Panel().shareLinkCopied; }, 3000));
  // xclip asks the panel's window, which answers from its message loop.
  EXPECT_EQ(CommandOutput("timeout 10 xclip -o -selection clipboard -display " + server_->displayName()),
            "https://studio-pc.tail0123.ts.net:7443/");
  // The "Copied" state ends after 1.6 s.
  platform::AdvanceTestClock(1700);
  // The clock was moved 100 ms past the limit without a real wait, but the panel's own thread
  // still has to clear the flag, hence the polling.
  EXPECT_TRUE(WaitFor([] { return !Panel().shareLinkCopied; }, 4000));
}

TEST_F(PanelWindowTest, PressOnOneControlAndReleaseOverAnotherDoesNothing) {
  const HWND window = StartPanel();
  ASSERT_NE(window, nullptr);
  const POINT close = ControlScreenCentre(window, WinCloseBtn);
  const POINT minimize = ControlScreenCentre(window, WinMinBtn);
  // Press, move and release go in a single xdotool call, so they arrive in this order with no
  // other test step between them.
  Xdotool("mousemove " + std::to_string(close.x) + " " + std::to_string(close.y) + " mousedown 1 mousemove " +
          std::to_string(minimize.x) + " " + std::to_string(minimize.y) + " mouseup 1");
  // Nothing is expected to happen, so there is no condition to poll for. The fixed wait gives a
  // wrong close or minimise time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_NE(FindWindowW(kPanelWindowClass, nullptr), nullptr);
  EXPECT_FALSE(IsIconic(window));
}

TEST_F(PanelWindowTest, DirectSwitchByClickAndEnterHeldFiresOnce) {
  const HWND window = StartPanel();
  ASSERT_NE(window, nullptr);
  Click(ControlScreenCentre(window, TabDirect));
  ASSERT_TRUE(WaitFor([] { return GetPanelControl(DirToggle).visible; }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the tab slides in
  Click(ControlScreenCentre(window, DirToggle));
  ASSERT_TRUE(WaitFor([] { return Host().LogOf("/api/direct").size() == 1; }, 5000));
  const Received first = Host().LogOf("/api/direct").front();
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.body, R"({"enabled":true})");

  // Enter held for 1.5 s on the focused switch: the server repeats the key, the panel acts once.
  Xdotool("keydown Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Xdotool("keyup Return");
  // First wait for the request from Enter, then half a second more so that a late repeat would be
  // counted too. The total of two is one from the click and one from the held key.
  ASSERT_TRUE(WaitFor([] { return Host().LogOf("/api/direct").size() >= 2; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Host().LogOf("/api/direct").size(), 2u);
}

TEST_F(PanelWindowTest, F5AsksTheHostForTheStatusAndTheDevicesAtOnce) {
  const HWND window = StartPanel();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitFor([] { return !Host().LogOf("/api/peers").empty(); }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both first rounds are answered
  // The counts are taken after the opening requests, so growth beyond them is a new round and not
  // the start-up.
  const std::size_t status = Host().LogOf("/api/status").size();
  const std::size_t peers = Host().LogOf("/api/peers").size();
  Xdotool("key F5");
  // Well before the status timer's 2 s and the devices timer's 8 s.
  EXPECT_TRUE(WaitFor([&] { return Host().LogOf("/api/status").size() > status; }, 1000));
  EXPECT_TRUE(WaitFor([&] { return Host().LogOf("/api/peers").size() > peers; }, 1000));
}

TEST_F(PanelWindowTest, TabAndShiftTabWrapThroughTheFocusOrder) {
  const HWND window = StartPanel();
  ASSERT_NE(window, nullptr);
  // Over an empty spot of the window, where the keys go (no window manager: focus follows the
  // pointer).
  const POINT empty = ControlScreenCentre(window, StatusChip);
  // The pointer only moves and nothing is clicked, so the first Tab starts without a control
  // focused by the mouse.
  Xdotool("mousemove " + std::to_string(empty.x) + " " + std::to_string(empty.y + 200));
  Xdotool("key Tab");
  ASSERT_TRUE(WaitFor([] { return Panel().keyboardFocus; }, 3000));
  EXPECT_EQ(Panel().focusId, TabTailscale);
  Xdotool("key shift+Tab");
  // Going back from the first stop must land on the last one, and the Tab after it must return to
  // the first. Each step is waited for before the next key is sent, as the keys are handled on the
  // panel's thread.
  EXPECT_TRUE(WaitFor([] { return Panel().focusId == LaunchAtLogin; }, 3000)) << Panel().focusId;
  Xdotool("key Tab");
  EXPECT_TRUE(WaitFor([] { return Panel().focusId == TabTailscale; }, 3000)) << Panel().focusId;
}

TEST_F(PanelWindowTest, DraggedByAnEmptySpotAndSizedOnlyInHeightWithinItsLimits) {
  const HWND window = StartPanel();
  ASSERT_NE(window, nullptr);
  RECT before{};
  GetWindowRect(window, &before);
  POINT spot{ScaleDip(20), ScaleDip(24)};  // left of the tabs in the top bar
  ClientToScreen(window, &spot);
  // Precondition for the drag: 0 means no control lies under this client point. Over a control the
  // press would go to that control and the window would not move.
  ASSERT_EQ(PanelControlAt({ScaleDip(20), ScaleDip(24)}), 0);
  Xdotool("mousemove " + std::to_string(spot.x) + " " + std::to_string(spot.y) + " mousedown 1 mousemove " +
          std::to_string(spot.x + 50) + " " + std::to_string(spot.y + 30) + " mouseup 1");
  ASSERT_TRUE(WaitFor(
      [&] {
        RECT now{};
        GetWindowRect(window, &now);
        return now.left == before.left + 50 && now.top == before.top + 30;
      },
      3000));
  // Moving the window is enough to set this flag, even though its size has not changed yet.
  EXPECT_TRUE(Panel().userSized);

  // Lower on the screen, then the top edge far up and far down: the height stays between 400
  // and 680 DIP (plus the bottom frame), the bottom edge stays where it is.
  const POINT lower{spot.x + 50, spot.y + 30};
  Xdotool("mousemove " + std::to_string(lower.x) + " " + std::to_string(lower.y) + " mousedown 1 mousemove " +
          std::to_string(lower.x) + " " + std::to_string(lower.y + 600) + " mouseup 1");
  ASSERT_TRUE(WaitFor(
      [&] {
        RECT now{};
        GetWindowRect(window, &now);
        // The 30 pixels of the first drag and the 600 of this one add up to 630. The lower
        // position leaves room above for the window to grow upwards.
        return now.top == before.top + 630;
      },
      3000));
  // Drags the top edge by dy and returns the bottom edge as it was before, for the caller to
  // compare. Client row 1 lies just inside the top edge, as the window has no frame above its
  // client area.
  auto dragTop = [&](int dy) {
    RECT now{};
    GetWindowRect(window, &now);
    POINT top{ScaleDip(200), 1};
    ClientToScreen(window, &top);
    Xdotool("mousemove " + std::to_string(top.x) + " " + std::to_string(top.y) + " mousedown 1 mousemove " +
            std::to_string(top.x) + " " + std::to_string(top.y + dy) + " mouseup 1");
    return now.bottom;
  };
  struct Case {
    int dy;
    int heightDip;
  };
  // The order matters, since the second case starts from the first one's result. From 688 pixels,
  // 500 down would leave 188, so the lower limit holds it at 400 + 8.
  for (const Case& c : {Case{-580, 680}, Case{+500, 400}}) {
    SCOPED_TRACE(c.dy);
    const LONG bottom = dragTop(c.dy);
    EXPECT_TRUE(WaitFor(
        [&] {
          RECT now{};
          GetWindowRect(window, &now);
          // At 96 DPI a DIP is one pixel, so the limits need no scaling. The 8 is the bottom
          // frame.
          return now.bottom == bottom && now.bottom - now.top == c.heightDip + 8;
        },
        3000));
    RECT sized{};
    GetWindowRect(window, &sized);
    EXPECT_EQ(sized.right - sized.left, 520 + 16);
    EXPECT_EQ(sized.bottom - sized.top, c.heightDip + 8);
  }
}

TEST_F(PanelWindowTest, SecondStartWithACustomPortLeavesTheFirstAlone) {
  const HWND window = StartPanel();
  ASSERT_NE(window, nullptr);
  // Empties the request log, so the checks below see only what is asked from here on. The status
  // is scripted again because the first panel keeps polling.
  Host().Reset();
  Host().Script("/api/status", {.body = kReadyStatus});
  // The second start runs on the test's own thread and must return by itself, while the first
  // panel goes on running on its UI thread.
  EXPECT_EQ(RunPanel(nullptr, u" --check-updates", SW_SHOW), 0);
  // Longer than the 600 ms after which an explicit check is sent, so one passed on to the first
  // panel would be in the log by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  // An automatic check carries false and is allowed here. Only an explicit one, with true in its
  // body, would show that the first panel was disturbed.
  for (const Received& request : Host().LogOf("/api/update/check")) EXPECT_EQ(request.body.find("true"), std::string::npos);
}

TEST_F(PanelWindowTest, StatusAskedEvery300MsWhileTheLinkIsComingElseEvery2s) {
  const struct {
    const char* body;
    std::size_t atLeast;
    std::size_t atMost;
  } cases[] = {
      // Reachable, no link and no error yet: every 300 ms, so four or five rounds in 1.5 s.
      {R"({"name":"studio-pc","displays":[{"id":"1"}],"language":"en","direct":{"enabled":false,"port":7444}})", 3, 6},
      // With its link: every 2 s, so at most one.
      {kReadyStatus, 0, 1},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.body);
    Host().Reset();
    Host().Script("/api/status", {.body = entry.body});
    Host().Script("/api/peers", {.body = R"({"peers":[]})"});
    ASSERT_NE(StartPanel(), nullptr);
    // Requests made while opening are left out, so the bounds apply to the timer rounds alone.
    // 1500 / 300 gives five, and 3 to 6 leaves slack for a slow machine.
    const std::size_t before = Host().LogOf("/api/status").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::size_t rounds = Host().LogOf("/api/status").size() - before;
    EXPECT_GE(rounds, entry.atLeast);
    EXPECT_LE(rounds, entry.atMost);
    EndRunningPanel(ui_);
  }
}

TEST_F(PanelWindowTest, FirstUpdateCheckOnTheTestClock) {
  struct Case {
    const char16_t* tail;
    int afterMs;
    const char* body;
  };
  // A plain start checks by itself after 5 s and says it is not manual. With the switch the check
  // comes after 600 ms and is marked manual.
  const Case cases[] = {{u"", 5000, R"({"manual":false})"}, {u" --check-updates", 600, R"({"manual":true})"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.afterMs);
    Host().Reset();
    Host().Script("/api/status", {.body = kReadyStatus});
    Host().Script("/api/update/check", {.body = R"({"ok":true,"updateAvailable":false,"currentVersion":"1.0.0"})"});
    const HWND window = StartPanel(c.tail);
    ASSERT_NE(window, nullptr);
    // Nothing may be sent before the clock moves, otherwise the request found below would not
    // prove the delay.
    EXPECT_TRUE(Host().LogOf("/api/update/check").empty());
    platform::AdvanceTestClock(c.afterMs);
    ASSERT_TRUE(WaitFor([] { return !Host().LogOf("/api/update/check").empty(); }, 5000));
    EXPECT_EQ(Host().LogOf("/api/update/check").front().body, c.body);
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Ended(5000));
    // The panel's state and controls are globals that outlive the window. They are reset only
    // after the join, when the UI thread can no longer touch them, so the next case starts from
    // scratch.
    Panel() = PanelState{};
    ResizePanelControls(0);
  }
}

}  // namespace
}  // namespace brindle::test
