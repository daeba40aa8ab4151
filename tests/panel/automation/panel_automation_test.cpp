// The running panel read and operated through UI Automation from another thread, as a screen
// reader does: RunPanel on a UI thread of the test against the fake host, the client on the
// test's own thread. Invoking an element acts as a click on it, a click at the centre of an
// element's rectangle activates that element, and after the window closes what the client still
// holds answers UIA_E_ELEMENTNOTAVAILABLE.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "panel/controls/panel_controls.h"
#include "panel/panel_state.h"
#include "panel/window/panel_window.h"
#include "platform/kernel32/test_clock.h"
#include "platform/uiautomationcore/uia_client.h"
#include "platform/windows.h"
#include "tests/panel/support/fake_host.h"
#include "tests/panel/support/running_panel_fixture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

using platform::UiaElement;

// The link makes the panel show its copy button, and direct access starts off, so the first press
// of its switch has to ask for true.
constexpr char kReadyStatus[] =
    R"({"name":"studio-pc","url":"https://studio-pc.tail0123.ts.net:7443/","displays":[{"id":"1"}],)"
    R"("language":"en","direct":{"enabled":false,"port":7444,"addresses":[]}})";
// The first row has a DNS name and is known by it. The other two have just an id, so their
// elements are named by control number: Control44 for node-1 and Control45 for node-2.
constexpr char kPeers[] =
    R"([{"dns":"laptop.tail0123.ts.net","name":"Laptop","available":true},)"
    R"({"id":"node-1","name":"Den","available":false,"canWake":true},)"
    R"({"id":"node-2","name":"Attic","available":false,"canWake":true}])";

// The panel runs on the thread ui_ while the test asks from its own, so the effect of a call shows
// up later: tests wait for it with WaitFor instead of checking at once.
class PanelAutomationTest : public RunningPanelFixture {
 protected:
  PanelAutomationTest() : RunningPanelFixture(kReadyStatus, kPeers) {}
  void SetUp() override {
    RunningPanelFixture::SetUp();
    // Gives wake requests a successful answer, so pressing an offline row runs its normal course.
    Host().Script("/api/wake", {.body = R"({"ok":true,"via":"studio-pc"})"});
  }
  void TearDown() override {
    // Lets go of the client's root before the base class takes down the panel and its
    // surroundings.
    root_ = UiaElement();
    RunningPanelFixture::TearDown();
  }

  // Starts RunPanel, waits for its status card and its rows (they come from two requests, in
  // either order), and connects to its root.
  void StartPanel() {
    // The function returns void because the ASSERT macros leave it with a plain return.
    window_ = LaunchPanel();
    ASSERT_NE(window_, nullptr);
    // Copy shows that the status arrived, and Control45, the last row, that the whole list did.
    // Element connects root_ on the way, so tests may use root_ after this.
    ASSERT_TRUE(WaitFor([&] { return !Element(u"Copy").empty() && !Element(u"Control45").empty(); }, 10000));
  }
  // Walks the live tree anew on each call, so it suits polling: an element that is not there yet
  // gives an empty result. So does a window that cannot be reached.
  UiaElement Element(const std::u16string& automationId) {
    if (root_.empty() && UiaElement::FromWindow(window_, root_) != S_OK) return UiaElement();
    UiaElement at;
    root_.Navigate(NavigateDirection_FirstChild, at);
    // The limit of 64 ends the walk even if the tree changes under it. A failed Navigate leaves
    // next empty, which ends it too.
    for (int i = 0; !at.empty() && i < 64; ++i) {
      std::u16string id;
      if (at.GetText(UIA_AutomationIdPropertyId, id) == S_OK && id == automationId) return at;
      UiaElement next;
      at.Navigate(NavigateDirection_NextSibling, next);
      at = next;
    }
    return UiaElement();
  }
  // Keeps the order of the host's log and drops other methods, so that reads of the same path do
  // not count.
  static std::vector<Received> Posts(const std::string& path) {
    std::vector<Received> posts;
    for (const Received& request : Host().LogOf(path)) {
      if (request.method == "POST") posts.push_back(request);
    }
    return posts;
  }
  // Sends a real pointer click through the X server, which tests the rectangle as well as the
  // control. An element scrolled or clipped away reports an empty rectangle, hence the width
  // check. A left of 100 and a width of 51 give x = 125, as the cast cuts the fraction.
  static void ClickCentre(const UiaElement& element) {
    UiaRect rect{};
    ASSERT_EQ(element.GetBoundingRectangle(rect), S_OK);
    ASSERT_GT(rect.width, 0);
    CommandOutput("xdotool mousemove " + std::to_string(static_cast<int>(rect.left + rect.width / 2)) + " " +
                  std::to_string(static_cast<int>(rect.top + rect.height / 2)) + " click 1 2>&1");
  }

  // Kept after the window closes, so the last test can ask the dead handle for a root.
  HWND window_ = nullptr;
  UiaElement root_;
};

TEST_F(PanelAutomationTest, AReaderOnAnotherThreadListsThePanelsElementsInOrder) {
  StartPanel();
  std::vector<std::u16string> ids;
  UiaElement at;
  ASSERT_EQ(root_.Navigate(NavigateDirection_FirstChild, at), S_OK);
  while (!at.empty() && ids.size() < 64) {
    std::u16string id;
    EXPECT_EQ(at.GetText(UIA_AutomationIdPropertyId, id), S_OK);
    ids.push_back(id);
    UiaElement next;
    EXPECT_EQ(at.Navigate(NavigateDirection_NextSibling, next), S_OK);
    at = next;
  }
  // The order is tabs, window buttons, the content of the shown tab, then the footer. Controls of
  // the Direct tab are absent while the other tab is shown.
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"TabTailscale", u"TabDirect", u"WinMinBtn", u"WinCloseBtn", u"Copy",
                                              u"Peer:laptop.tail0123.ts.net", u"Control44", u"Control45",
                                              u"FooterVersion", u"RemoteUnlock", u"Login"}));
}

TEST_F(PanelAutomationTest, InvokingActsAsAClick) {
  StartPanel();
  ASSERT_EQ(Element(u"TabDirect").Invoke(), S_OK);
  // The switch has no element until the panel's thread has changed the tab, so this wait must come
  // before toggling it.
  ASSERT_TRUE(WaitFor([this] { return !Element(u"DirToggle").empty(); }, 5000));
  ASSERT_EQ(Element(u"DirToggle").Toggle(), S_OK);
  ASSERT_TRUE(WaitFor([] { return Posts("/api/direct").size() == 1; }, 5000));
  // The body carries the wanted state, the opposite of the false in kReadyStatus.
  EXPECT_EQ(Posts("/api/direct").front().body, R"({"enabled":true})");
  // The window minimizes on its minimize button.
  ASSERT_EQ(Element(u"WinMinBtn").Invoke(), S_OK);
  EXPECT_TRUE(WaitFor([this] { return IsIconic(window_) != FALSE; }, 5000));
}

TEST_F(PanelAutomationTest, InvokingTheSecondOfTwoIdOnlyOfflineRowsWakesThatDevice) {
  StartPanel();
  ASSERT_EQ(Element(u"Control45").Invoke(), S_OK);
  ASSERT_TRUE(WaitFor([] { return Posts("/api/wake").size() == 1; }, 5000));
  EXPECT_EQ(Posts("/api/wake").front().body, R"({"peer":"node-2"})");
  // Leaves time for a second request to arrive; checked at once, a doubled wake could slip by.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Posts("/api/wake").size(), 1u);
}

TEST_F(PanelAutomationTest, AClickAtTheCentreOfAnElementsRectangleActivatesThatElement) {
  StartPanel();
  struct Case {
    std::u16string element;
    std::function<bool()> activated;
  };
  // The order matters, as all cases share one panel. Copy and Control44 go before TabDirect, which
  // hides them, DirToggle exists only after it, and minimizing comes last because it takes the
  // window off the screen.
  const std::vector<Case> cases = {
      {u"Copy", [] { return Panel().shareLinkCopied; }},
      {u"Login", [] { return !Posts("/api/settings").empty(); }},
      {u"Control44", [] { return Posts("/api/wake").size() == 1 && Posts("/api/wake")[0].body == R"({"peer":"node-1"})"; }},
      {u"FooterVersion", [] { return !Posts("/api/update/check").empty(); }},
      {u"TabDirect", [this] { return !Element(u"DirToggle").empty(); }},
      {u"DirToggle", [] { return Posts("/api/direct").size() == 1; }},
      {u"WinMinBtn", [this] { return IsIconic(window_) != FALSE; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element.begin(), c.element.end()));
    // Looked up at its turn, not in advance, because an earlier case may be what creates it.
    const UiaElement element = Element(c.element);
    ASSERT_FALSE(element.empty());
    // A card that changed height settles before its rectangle is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ClickCentre(element);
    EXPECT_TRUE(WaitFor(c.activated, 5000));
  }
}

TEST_F(PanelAutomationTest, WhatTheReaderHoldsIsNotAvailableOnceThePanelClosed) {
  StartPanel();
  const UiaElement copy = Element(u"Copy");
  ASSERT_FALSE(copy.empty());
  ASSERT_EQ(Element(u"WinCloseBtn").Invoke(), S_OK);
  // Returns once RunPanel has ended, so the window is gone before the questions below. Asking
  // earlier would race with the closing.
  ui_.join();
  std::u16string name;
  EXPECT_EQ(root_.GetText(UIA_NamePropertyId, name), UIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(copy.GetText(UIA_NamePropertyId, name), UIA_E_ELEMENTNOTAVAILABLE);
  // An action must fail like a read, not report success for a click that nobody receives.
  EXPECT_EQ(copy.Invoke(), UIA_E_ELEMENTNOTAVAILABLE);
  UiaElement again;
  EXPECT_EQ(UiaElement::FromWindow(window_, again), UIA_E_ELEMENTNOTAVAILABLE);
}

}  // namespace
}  // namespace brindle::test
