// The port popover and the popup menu: their rules as tables, and the popover as the user meets
// it in the running panel (RunPanel on a UI thread against the fake host, on an Xvfb of its own,
// typed into with xdotool).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "panel/controls/panel_controls.h"
#include "panel/panel_state.h"
#include "panel/popups/popup_menu.h"
#include "panel/popups/port_popover.h"
#include "panel/window/panel_window.h"
#include "platform/kernel32/test_clock.h"
#include "platform/windows.h"
#include "tests/panel/support/fake_host.h"
#include "tests/panel/support/running_panel_fixture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/focused_window.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

// Calls the port rule, the menu's key stepping and its placement directly with tables of inputs,
// then drives the port popover and the address menu in a running panel with real clicks and keys.
// The fixture scripts the host's replies, and each helper waits for a window or control before the
// next step relies on it. The Direct tab has to be open before its pill or address box can be
// clicked. Results are read from three places: windows found by class name, the fake host's
// request log, and Panel().
TEST(PortRuleTest, OnlyPortsTheHostMayUseAreAccepted) {
  // The accepted range is 1024 to 65535, tested on both sides of each end. 7443 and 17581 lie
  // inside it and are still refused, so a range check alone does not satisfy the table.
  const struct {
    const char16_t* text;
    bool accepted;
  } cases[] = {{u"1023", false}, {u"65536", false}, {u"7443", false}, {u"17581", false}, {u"", false},
               {u"80a", false},  {u"-1024", false}, {u"1024", true},  {u"65535", true},  {u"8080", true}};
  for (const auto& entry : cases) {
    // Copies each char16_t into a char, which loses nothing because the cases are plain ASCII.
    SCOPED_TRACE(std::string(entry.text, entry.text + std::char_traits<char16_t>::length(entry.text)));
    unsigned long port = 0;
    EXPECT_EQ(IsAcceptablePortText(entry.text, port), entry.accepted);
  }
}

TEST(PopupMenuTest, ArrowKeysStepCyclicallyOverSelectableItems) {
  // Only indexes 1 and 2 can be selected; the entry with id 0 and the one whose last flag is true
  // are stepped over.
  const std::vector<PopupMenuItem> items = {{0, u"", false, false},
                                            {3000, u"LAN", true, false},
                                            {3001, u"VPN", false, false},
                                            {3002, u"Off", false, true}};
  // -1 means nothing is highlighted: Down then starts at the top and lands on 1, Up starts at the
  // end and lands on 2. Down from 2 passes 3, wraps past 0 and ends on 1.
  const struct {
    int from;
    bool up;
    int to;
  } cases[] = {{-1, false, 1}, {-1, true, 2}, {1, false, 2}, {2, false, 1}, {1, true, 2}, {2, true, 1}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::to_string(entry.from) + (entry.up ? " up" : " down"));
    EXPECT_EQ(NextSelectableItem(items, entry.from, entry.up), entry.to);
  }
  // With nothing to select the search must end with -1 instead of circling, for a list of
  // unselectable entries as for an empty one.
  EXPECT_EQ(NextSelectableItem({{0, u"", false, false}, {7, u"x", false, true}}, -1, true), -1);
  EXPECT_EQ(NextSelectableItem({}, -1, false), -1);
}

TEST(PopupMenuTest, OpensUpwardsNearTheBottomAndStaysOnTheMonitor) {
  const RECT monitor{0, 0, 1600, 1200};
  // 30 pixels above the bottom: the menu's bottom lands one row above the anchor.
  const POINT up = PopupMenuPosition(300, 1170, 164, 100, monitor, 28);
  // 1170 + 100 would reach 1270, below the 1200 edge, so the menu flips up to y = 1170 - 28 - 100
  // = 1042.
  EXPECT_EQ(up.x, 300);
  EXPECT_EQ(up.y + 100, 1170 - 28);
  const POINT clamped = PopupMenuPosition(1550, 100, 164, 100, monitor, 28);
  // 1550 + 164 = 1714 passes the right edge, so x moves back to 1432, which leaves a margin of 4.
  // The left edge keeps the same margin.
  EXPECT_EQ(clamped.x, 1600 - 164 - 4);
  EXPECT_EQ(clamped.y, 100);
  EXPECT_EQ(PopupMenuPosition(-50, 10, 164, 100, monitor, 28).x, 4);
}

// The current port, 7444, matters to the tests: typing it again has to count as no change.
constexpr char kDirectStatus[] =
    R"({"name":"studio-pc","url":"https://studio-pc.tail0123.ts.net:7443/","displays":[{"id":"1"}],)"
    R"("language":"en","direct":{"enabled":true,"port":7444,"addresses":[{"label":"LAN","url":"http://192.168.1.20:7444/",)"
    R"("shareUrl":"http://192.168.1.20:7444/?passcode=0123456789abcdef"}]}})";

class PortPopoverTest : public RunningPanelFixture {
 protected:
  PortPopoverTest() : RunningPanelFixture(kDirectStatus) {}
  void SetUp() override {
    RunningPanelFixture::SetUp();
    Host().Script("/api/direct", {.body = R"({"ok":true})"});
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; callers check
  // the returned handle themselves.
  HWND StartPanelOnDirectTab() {
    const HWND window = StartPanel();
    Click(ControlScreenCentre(window, TabDirect));
    EXPECT_TRUE(WaitFor([] { return GetPanelControl(DirPortPill).visible; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the tab slides in
    return window;
  }
  static HWND OpenPopover(HWND window) {
    Click(ControlScreenCentre(window, DirPortPill));
    HWND popover = nullptr;
    // The predicate also stores the handle, so the window found by the last poll is the one used
    // below. Existing and being visible are awaited separately, since a window can be found before
    // it is shown.
    EXPECT_TRUE(WaitFor([&] { return (popover = FindWindowW(kPortPopoverClass, nullptr)) != nullptr; }, 3000));
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(popover) != FALSE; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return popover;
  }
};

TEST_F(PortPopoverTest, TypedPortsReachTheHostOnlyWhenAccepted) {
  const HWND window = StartPanelOnDirectTab();
  ASSERT_NE(window, nullptr);
  HWND popover = OpenPopover(window);
  ASSERT_NE(popover, nullptr);
  // The popover opens under the pill with the current port selected: typing replaces it.
  RECT rect{};
  GetWindowRect(popover, &rect);
  EXPECT_GE(rect.top, PanelControlScreenRect(DirPortPill).bottom);
  for (const char* rejected : {"1023", "65536", "7443", "17581"}) {
    SCOPED_TRACE(rejected);
    // Return needs its own xdotool call: "type" takes the rest of its command line as text and
    // would type the word.
    Xdotool(std::string("key --delay 20 ctrl+a BackSpace type --delay 20 ") + rejected);
    Xdotool("key Return");
    // A fixed pause, because the check is that nothing happens; a WaitFor on an open popover would
    // pass at once, before Return had been handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_NE(FindWindowW(kPortPopoverClass, nullptr), nullptr);
  }
  // Letters never reach the number field; the empty field is refused too.
  Xdotool("key --delay 20 ctrl+a BackSpace type --delay 20 80a");
  // With the letter dropped the field holds "80", so two BackSpaces empty it before Return.
  Xdotool("key --delay 20 BackSpace BackSpace Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_NE(FindWindowW(kPortPopoverClass, nullptr), nullptr);
  EXPECT_TRUE(Host().LogOf("/api/direct").empty());

  // The port already set closes without a request.
  Xdotool("key --delay 20 ctrl+a BackSpace type --delay 20 7444");
  Xdotool("key Return");
  ASSERT_TRUE(WaitFor([] { return FindWindowW(kPortPopoverClass, nullptr) == nullptr; }, 3000));
  EXPECT_TRUE(Host().LogOf("/api/direct").empty());

  // The earlier popover has closed, so its handle is stale and a new one has to be fetched.
  popover = OpenPopover(window);
  Xdotool("key --delay 20 ctrl+a BackSpace type --delay 20 8080");
  // The Apply button, clicked.
  const HWND apply = GetDlgItem(popover, 152);
  ASSERT_NE(apply, nullptr);
  RECT button{};
  GetWindowRect(apply, &button);
  Click(POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2});
  // The log was empty until here, so its single entry can only come from this click.
  ASSERT_TRUE(WaitFor([] { return Host().LogOf("/api/direct").size() == 1; }, 5000));
  EXPECT_EQ(Host().LogOf("/api/direct").front().body, R"({"port":8080})");
  // Checked without a wait: the popover must already be gone when the host has logged the request.
  EXPECT_EQ(FindWindowW(kPortPopoverClass, nullptr), nullptr);
}

TEST_F(PortPopoverTest, AnotherWindowTakingTheFocusClosesThePopover) {
  const HWND window = StartPanelOnDirectTab();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(OpenPopover(window), nullptr);
  // A second X client on the panel's own display takes the focus away from the popover.
  FocusedWindow other(server_->displayName(), 80, 80, 1L << 0 /* KeyPressMask */);
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(WaitFor([] { return FindWindowW(kPortPopoverClass, nullptr) == nullptr; }, 3000));
  EXPECT_TRUE(Host().LogOf("/api/direct").empty());
}

TEST_F(PortPopoverTest, TheAddressMenuChoosesByKeyAndAnotherWindowDismissesIt) {
  // Scripted before the panel starts, so that the status it loads has two addresses; with one,
  // index 1 could not be chosen.
  Host().Script("/api/status",
                {.body = R"({"name":"studio-pc","url":"https://studio-pc.tail0123.ts.net:7443/","displays":[{"id":"1"}],)"
                         R"("language":"en","direct":{"enabled":true,"port":7444,"addresses":[)"
                         R"({"label":"LAN","url":"http://192.168.1.20:7444/"},{"label":"VPN","url":"http://10.8.0.2:7444/"}]}})"});
  const HWND window = StartPanelOnDirectTab();
  ASSERT_NE(window, nullptr);
  const auto openMenu = [&] {
    Click(ControlScreenCentre(window, DirAddrCombo));
    HWND menu = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (menu = FindWindowW(kPopupMenuClass, nullptr)) != nullptr; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return menu;
  };
  ASSERT_NE(openMenu(), nullptr);
  // Nothing highlighted: Down takes the first item, a second Down the next one.
  Xdotool("key --delay 50 Down Down Return");
  ASSERT_TRUE(WaitFor([] { return FindWindowW(kPopupMenuClass, nullptr) == nullptr; }, 3000));
  // Index 1 is VPN. The menu's window may disappear before the choice reaches the panel's state,
  // hence a second wait.
  EXPECT_TRUE(WaitFor([] { return Panel().selectedAddress == 1; }, 2000));

  ASSERT_NE(openMenu(), nullptr);
  FocusedWindow other(server_->displayName(), 80, 80, 1L << 0 /* KeyPressMask */);
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(WaitFor([] { return FindWindowW(kPopupMenuClass, nullptr) == nullptr; }, 3000));
  // Leaves time for a late selection to show before the address is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Panel().selectedAddress, 1) << "a dismissed menu changes nothing";
}

}  // namespace
}  // namespace brindle::test
