// What the pointer finds over the running panel (RunPanel on a UI thread against the fake host, on
// an Xvfb of its own, moved with xdotool): the five tooltips after the hover delay, with their
// texts, gone when the pointer leaves; and the hand over a device row's name and relay link, read
// back as the cursor the X server shows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "foundation/text.h"
#include "panel/controls/panel_controls.h"
#include "panel/panel_state.h"
#include "panel/rows/device_rows.h"
#include "panel/window/panel_window.h"
#include "platform/comctl32/commctrl.h"
#include "platform/kernel32/test_clock.h"
#include "platform/windows.h"
#include "tests/panel/support/fake_host.h"
#include "tests/panel/support/running_panel_fixture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

constexpr char kStatus[] =
    R"({"name":"studio-pc","url":"https://studio-pc.tail0123.ts.net:7443/","displays":[{"id":"1"}],)"
    R"("language":"en","direct":{"enabled":true,"port":7444,"addresses":[{"label":"LAN","url":"http://192.168.1.20:7444/",)"
    R"("shareUrl":"http://192.168.1.20:7444/?passcode=0123456789abcdef"}]}})";
constexpr char kPeers[] =
    R"([{"dns":"laptop.tail0123.ts.net","name":"laptop","available":true,"latencyMs":40,"networkPath":"relay:fra"}])";

class PanelPointerFeedbackTest : public RunningPanelFixture {
 protected:
  PanelPointerFeedbackTest() : RunningPanelFixture(kStatus, kPeers) {}
  void SetUp() override {
    RunningPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    window_ = LaunchPanel();
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(WaitFor([] { return PanelPeerCount() == 1 && GetPanelControl(FirstPeerRow).visible; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  POINT ScreenCentre(RECT rect) const {
    POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(window_, &point);
    return point;
  }
  static void MoveTo(POINT point) {
    CommandOutput("xdotool mousemove " + std::to_string(point.x) + " " + std::to_string(point.y) + " 2>&1");
  }
  // A spot of the window's top band where no control lies.
  void MoveToEmptySpot() const { MoveTo(ScreenCentre(RECT{4, 4, 6, 6})); }
  static HWND Tooltip() { return FindWindowW(TOOLTIPS_CLASSW, nullptr); }
  static std::u16string ShownTip() {
    const HWND tooltip = Tooltip();
    if (tooltip == nullptr || !IsWindowVisible(tooltip)) return {};
    char16_t text[512] = {};
    GetWindowTextW(tooltip, text, 512);
    return text;
  }
  static HCURSOR ShownCursor() {
    CURSORINFO info{sizeof info};
    return GetCursorInfo(&info) ? info.hCursor : nullptr;
  }

  HWND window_ = nullptr;
};

TEST_F(PanelPointerFeedbackTest, EachToolShowsItsTextAfterTheDelayAndGoesWithThePointer) {
  const struct {
    int control;
    bool directTab;
    int string;
  } tools[] = {{FooterVersion, false, 42}, {RemoteUnlock, false, 39}, {DirPortPill, true, 21}, {DirResetBtn, true, 25}};
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.control);
    if (tool.directTab && Panel().shareTab != 1) {
      Click(ScreenCentre(GetPanelControl(TabDirect).rect));
      ASSERT_TRUE(WaitFor([&] { return GetPanelControl(tool.control).visible; }, 3000));
      std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the tab slides in
    }
    MoveToEmptySpot();
    ASSERT_TRUE(WaitFor([] { return ShownTip().empty(); }, 2000));
    MoveTo(ScreenCentre(GetPanelControl(tool.control).rect));
    // Not before the initial delay (500 ms), then the tool's text.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_TRUE(ShownTip().empty());
    EXPECT_TRUE(WaitFor([&] { return ShownTip() == PanelString(tool.string); }, 3000)) << WideToUtf8(ShownTip());
    MoveToEmptySpot();
    EXPECT_TRUE(WaitFor([] { return ShownTip().empty(); }, 2000));
  }
}

TEST_F(PanelPointerFeedbackTest, ARowsNameShowsItsUrlAndTheHandAsDoesItsRelayLink) {
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  MoveToEmptySpot();
  EXPECT_TRUE(WaitFor([&] { return ShownCursor() == arrow; }, 2000));

  const RECT name = RowCopyTargetRect(0);
  ASSERT_GT(name.right, name.left);
  // The row tool takes the row's rectangle on the first move over it (the tooltip sees each move
  // before the panel does, as on Windows); a hand's next small move shows it.
  const POINT centre = ScreenCentre(name);
  MoveTo(centre);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  MoveTo(POINT{centre.x + 1, centre.y});
  EXPECT_TRUE(WaitFor([&] { return ShownCursor() == hand; }, 2000));
  EXPECT_TRUE(WaitFor([] { return ShownTip() == u"https://laptop.tail0123.ts.net:7443"; }, 3000))
      << WideToUtf8(ShownTip());

  const RECT relay = RowRelayLinkRect(0);
  ASSERT_GT(relay.right, relay.left);
  MoveTo(ScreenCentre(relay));
  EXPECT_TRUE(WaitFor([&] { return ShownCursor() == hand; }, 2000));
  EXPECT_TRUE(WaitFor([] { return ShownTip().empty(); }, 2000)) << "the row tip belongs to the name";

  // The rest of the row is a button like any other: the arrow.
  const RECT row = GetPanelControl(FirstPeerRow).rect;
  MoveTo(ScreenCentre(RECT{row.right - 40, row.top + 4, row.right - 38, row.top + 6}));
  EXPECT_TRUE(WaitFor([&] { return ShownCursor() == arrow; }, 2000));
  MoveToEmptySpot();
  EXPECT_TRUE(WaitFor([&] { return ShownCursor() == arrow; }, 2000));
}

}  // namespace
}  // namespace brindle::test
