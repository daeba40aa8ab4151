// The panel's UI Automation tree as a screen reader walks it, on the panel test window with the
// panel state set directly: the elements per tab and state, their names, ids, types and enabled
// flags, the order both ways, rectangles against the layout and hit testing, focus and scrolling,
// invoking (a posted command, never run inside the call), row elements across list refreshes,
// and the disconnection at destroy.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "foundation/ui_strings.h"
#include "panel/automation/panel_automation.h"
#include "panel/automation/panel_elements.h"
#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/panel_state.h"
#include "panel/window/panel_messages.h"
#include "platform/uiautomationcore/uia_client.h"
#include "platform/windows.h"
#include "tests/panel/support/panel_fixture.h"

namespace brindle::test {
namespace {

using platform::UiaElement;

// Window procedures carry no captures, so the replaced procedure is kept in a global. Open sets it
// for each test's window.
WNDPROC gFixtureProc = nullptr;

// The test window answers WM_GETOBJECT and disconnects at WM_DESTROY as the panel window does.
LRESULT AutomationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Answered here in full. The fixture's procedure does not see this message.
  if (message == WM_GETOBJECT) return OnPanelGetObject(window, wParam, lParam);
  // Disconnects while the handle is still valid and then falls through, so the fixture's own
  // handling of the destroy runs as well.
  if (message == WM_DESTROY) DisconnectPanelAutomation(window);
  return CallWindowProcW(gFixtureProc, window, message, wParam, lParam);
}

// Gives the expected text from the same string table the panel uses, so a reworded string does not
// break the tests.
std::u16string En(int id) { return LocalizedString("en", id); }

PanelPeer Peer(const std::u16string& name, const std::u16string& dns, bool available, const std::string& id = "") {
  PanelPeer peer;
  peer.name = name;
  peer.dns = dns;
  peer.url = dns.empty() ? u"" : u"https://" + dns + u":7443/";
  peer.available = available;
  peer.id = id;
  peer.canWake = !available;
  return peer;
}

// More rows than the band shows: "a" to "i".
std::vector<PanelPeer> NinePeers() {
  std::vector<PanelPeer> peers;
  // Row i gets the letter u'a' + i, so row 8 is "i" and its control is FirstPeerRow + 8. Tests use
  // this to go from a row to its element id.
  for (int i = 0; i < 9; ++i) {
    const std::u16string n(1, static_cast<char16_t>(u'a' + i));
    peers.push_back(Peer(n, n + u".tail0123.ts.net", true));
  }
  return peers;
}

// Serves for both the expected and the read values. enabled starts as true so that tables of
// expected elements can leave it out.
struct ElementFacts {
  std::u16string automationId;
  std::u16string name;
  int controlType = 0;
  bool enabled = true;
};

// Client and window share the test's thread and no message loop runs. A command that an element
// posts therefore stays in the queue until the test takes it out with GetMessageW, which is how
// the tests prove that nothing ran inside the call.
class PanelElementsTest : public PanelFixture {
 protected:
  // The order counts: the window must exist before its procedure is replaced, the state is set
  // before Apply puts it on the panel, and FromWindow comes last because it needs AutomationProc
  // to answer WM_GETOBJECT.
  void Open(int shareTab, const PanelStatus& status, std::vector<PanelPeer> peers = {}) {
    Start({});
    gFixtureProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AutomationProc)));
    Panel().shareTab = shareTab;
    Panel().status = status;
    Panel().peers = std::move(peers);
    Apply();
    ASSERT_EQ(UiaElement::FromWindow(window(), root_), S_OK);
  }
  // Stands in for a new list from the host. Elements the test already holds are kept, so it can
  // check what becomes of them.
  void Refresh(std::vector<PanelPeer> peers) {
    Panel().peers = std::move(peers);
    Apply();
  }

  static std::u16string Id(const UiaElement& element) {
    std::u16string id;
    EXPECT_EQ(element.GetText(UIA_AutomationIdPropertyId, id), S_OK);
    return id;
  }
  // Reads through the client, not from the panel state. controlType starts at 0, so a failed read
  // cannot pass for a real type.
  static ElementFacts Facts(const UiaElement& element) {
    ElementFacts facts;
    facts.automationId = Id(element);
    EXPECT_EQ(element.GetText(UIA_NamePropertyId, facts.name), S_OK);
    EXPECT_EQ(element.GetInt(UIA_ControlTypePropertyId, facts.controlType), S_OK);
    EXPECT_EQ(element.GetBool(UIA_IsEnabledPropertyId, facts.enabled), S_OK);
    return facts;
  }
  // Walks the children from the first, by NextSibling.
  std::vector<UiaElement> Children() const {
    std::vector<UiaElement> children;
    UiaElement next;
    EXPECT_EQ(root_.Navigate(NavigateDirection_FirstChild, next), S_OK);
    // The limit keeps a sibling chain that loops from hanging the test; it is well above the
    // number of elements used here.
    while (!next.empty() && children.size() < 64) {
      children.push_back(next);
      UiaElement after;
      // The last child also answers S_OK, with an empty element, and that ends the loop.
      EXPECT_EQ(next.Navigate(NavigateDirection_NextSibling, after), S_OK);
      next = after;
    }
    return children;
  }
  std::vector<std::u16string> ChildIds() const {
    std::vector<std::u16string> ids;
    for (const UiaElement& child : Children()) ids.push_back(Id(child));
    return ids;
  }
  // Walks the tree again on each call, so the result fits the state after the latest Apply. A
  // missing id is recorded as a failure and gives an empty element, while the test goes on.
  UiaElement Child(const std::u16string& automationId) const {
    for (const UiaElement& child : Children()) {
      if (Id(child) == automationId) return child;
    }
    ADD_FAILURE() << "no element " << std::string(automationId.begin(), automationId.end());
    return UiaElement();
  }
  // Whether the element posted nothing: a marker posted now is the next message.
  bool NothingPosted() const {
    constexpr UINT kMarker = WM_APP + 0x3E00;
    // Posted messages come out in the order they went in, so anything an element posted earlier
    // would be read before the marker. The marker also keeps GetMessageW from blocking on an empty
    // queue.
    PostMessageW(window(), kMarker, 0, 0);
    MSG message{};
    return GetMessageW(&message, nullptr, 0, 0) != FALSE && message.message == kMarker;
  }

  UiaElement root_;
};

// One available and one offline device, both with DNS names, in the order in which the rows are
// expected.
const std::vector<PanelPeer> kTwoPeers = {Peer(u"Laptop", u"laptop.tail0123.ts.net", true),
                                          Peer(u"Old PC", u"old-pc.tail0123.ts.net", false)};

TEST_F(PanelElementsTest, TheRootIsTheWindowNamedForTheProduct) {
  Open(0, ReadyStatus());
  std::u16string text;
  EXPECT_EQ(root_.GetText(UIA_NamePropertyId, text), S_OK);
  EXPECT_EQ(text, En(0));
  EXPECT_EQ(Id(root_), u"BrindlePanel");
  int type = 0;
  EXPECT_EQ(root_.GetInt(UIA_ControlTypePropertyId, type), S_OK);
  EXPECT_EQ(type, UIA_WindowControlTypeId);
  int options = 0;
  EXPECT_EQ(root_.GetProviderOptions(options), S_OK);
  EXPECT_EQ(options, 0x22);
  UiaRect rect{};
  EXPECT_EQ(root_.GetBoundingRectangle(rect), S_OK);
  // The root covers the whole window in screen coordinates, so it is compared with GetWindowRect
  // and not with the client area.
  RECT window{};
  GetWindowRect(this->window(), &window);
  EXPECT_EQ(rect.left, window.left);
  EXPECT_EQ(rect.width, window.right - window.left);
  // A second WM_GETOBJECT is answered by the same root.
  UiaElement again;
  ASSERT_EQ(UiaElement::FromWindow(this->window(), again), S_OK);
  EXPECT_TRUE(again.SameObject(root_));
}

TEST_F(PanelElementsTest, TheTailscaleTabWithALinkListsTabsWindowButtonsCopyRowsAndFooter) {
  Open(0, ReadyStatus(), kTwoPeers);
  // enabled is left at its default, since with a reachable host each of these controls can be
  // used. The version text is read from the control, so the table need not know it.
  const std::vector<ElementFacts> expected = {
      {u"TabTailscale", u"Tailscale", UIA_TabItemControlTypeId},
      {u"TabDirect", u"LAN / VPN", UIA_TabItemControlTypeId},
      {u"WinMinBtn", u"Minimize", UIA_ButtonControlTypeId},
      {u"WinCloseBtn", u"Close", UIA_ButtonControlTypeId},
      {u"Copy", En(16), UIA_ButtonControlTypeId},
      {u"Peer:laptop.tail0123.ts.net", ReplaceAll(En(36), u"{name}", u"Laptop"), UIA_ButtonControlTypeId},
      // An offline row is not announced as online.
      {u"Peer:old-pc.tail0123.ts.net", ReplaceAll(En(37), u"{name}", u"Old PC"), UIA_ButtonControlTypeId},
      {u"FooterVersion", GetPanelControl(FooterVersion).text, UIA_ButtonControlTypeId},
      {u"RemoteUnlock", En(38), UIA_CheckBoxControlTypeId},
      {u"Login", En(40), UIA_CheckBoxControlTypeId},
  };
  const std::vector<UiaElement> children = Children();
  // Stops on a differing count, as the loop below indexes both lists by the same i.
  ASSERT_EQ(children.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ElementFacts facts = Facts(children[i]);
    SCOPED_TRACE(std::string(facts.automationId.begin(), facts.automationId.end()));
    EXPECT_EQ(facts.automationId, expected[i].automationId);
    EXPECT_EQ(facts.name, expected[i].name);
    EXPECT_EQ(facts.controlType, expected[i].controlType);
    EXPECT_TRUE(facts.enabled);
  }
}

TEST_F(PanelElementsTest, EachTabAndStateListsItsVisibleControlsOnly) {
  struct Case {
    const char* name;
    int tab;
    bool withUrl;
    bool directEnabled;
    bool withAddress;
    // Holds just the ids between head and tail, which are the same in each case. With an address
    // these are five, so the whole list has 4 + 5 + 3 = 12.
    std::vector<std::u16string> ids;
  };
  const std::vector<std::u16string> head = {u"TabTailscale", u"TabDirect", u"WinMinBtn", u"WinCloseBtn"};
  const std::vector<std::u16string> tail = {u"FooterVersion", u"RemoteUnlock", u"Login"};
  const std::vector<Case> cases = {
      {"tailscale, no link: no copy button", 0, false, false, false, {}},
      {"tailscale with a link", 0, true, false, false, {u"Copy"}},
      {"direct off: the switch only", 1, true, false, false, {u"DirToggle"}},
      {"direct on without addresses", 1, true, true, false, {u"DirPortPill", u"DirToggle", u"DirCopyBtn", u"DirResetBtn"}},
      {"direct on with an address",
       1,
       true,
       true,
       true,
       {u"DirPortPill", u"DirToggle", u"DirAddrCombo", u"DirCopyBtn", u"DirResetBtn"}},
  };
  Open(0, ReadyStatus());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new status, so nothing set by the case before it stays on.
    PanelStatus status = ReadyStatus();
    if (!c.withUrl) status.url.clear();
    status.direct.enabled = c.directEnabled;
    if (c.withAddress) {
      status.direct.addresses = {{u"LAN", u"http://192.168.1.20:7444/", u"http://192.168.1.20:7444/?passcode=0123"}};
    }
    Panel().shareTab = c.tab;
    Panel().status = status;
    // Controls are shown or hidden by Apply; setting the state alone would leave the list of the
    // previous case.
    Apply();
    std::vector<std::u16string> ids = head;
    ids.insert(ids.end(), c.ids.begin(), c.ids.end());
    ids.insert(ids.end(), tail.begin(), tail.end());
    EXPECT_EQ(ChildIds(), ids);
  }
}

TEST_F(PanelElementsTest, PreviousSiblingWalksTheSameOrderBackAndEveryParentIsTheRoot) {
  Open(0, ReadyStatus(), kTwoPeers);
  std::vector<std::u16string> forward = ChildIds();
  std::vector<std::u16string> backward;
  UiaElement at;
  ASSERT_EQ(root_.Navigate(NavigateDirection_LastChild, at), S_OK);
  while (!at.empty() && backward.size() < 64) {
    // Inserting at the front turns the backward walk round, so the two lists can be compared as
    // they are.
    backward.insert(backward.begin(), Id(at));
    UiaElement parent;
    EXPECT_EQ(at.Navigate(NavigateDirection_Parent, parent), S_OK);
    EXPECT_TRUE(parent.SameObject(root_));
    UiaElement none;
    // Controls are leaves: asking one for a child succeeds and gives an empty element.
    EXPECT_EQ(at.Navigate(NavigateDirection_FirstChild, none), S_OK);
    EXPECT_TRUE(none.empty());
    UiaElement before;
    // The first child has nothing before it and gives an empty element, which ends the loop.
    EXPECT_EQ(at.Navigate(NavigateDirection_PreviousSibling, before), S_OK);
    at = before;
  }
  EXPECT_EQ(backward, forward);
}

TEST_F(PanelElementsTest, IdOnlyRowsHaveIdsOfTheirOwnAndInvokeByControlId) {
  Open(0, ReadyStatus(),
       {Peer(u"Den", u"", false, "node-1"), Peer(u"Attic", u"", false, "node-2"),
        Peer(u"Laptop", u"laptop.tail0123.ts.net", true)});
  const std::vector<std::u16string> ids = ChildIds();
  // A set drops duplicates, so equal sizes prove that no two elements share an id. Two rows with
  // an empty dns would collide if the id were built from it.
  EXPECT_EQ(std::set<std::u16string>(ids.begin(), ids.end()).size(), ids.size());
  // The rows start at control 43, so Attic in the second row is 44.
  const UiaElement second = Child(u"Control44");
  std::vector<int> runtimeId;
  ASSERT_EQ(second.GetRuntimeId(runtimeId), S_OK);
  // UiaAppendRuntimeId tells UI Automation to put the window's own part in front, so the number
  // has to be unique within this window only.
  EXPECT_EQ(runtimeId, (std::vector<int>{UiaAppendRuntimeId, 44}));
  EXPECT_EQ(second.Invoke(), S_OK);
  MSG posted{};
  // Invoke has returned by now and its command is still in the queue, so it was posted and not
  // carried out inside the call.
  ASSERT_NE(GetMessageW(&posted, nullptr, 0, 0), FALSE);
  EXPECT_EQ(posted.message, kAutomationInvokeMessage);
  EXPECT_EQ(posted.wParam, 44u);
  EXPECT_EQ(posted.lParam, 0);
  // A row with a dns posts its dns, which the window procedure owns.
  EXPECT_EQ(Child(u"Peer:laptop.tail0123.ts.net").Invoke(), S_OK);
  ASSERT_NE(GetMessageW(&posted, nullptr, 0, 0), FALSE);
  // wParam is 0 here, and the device travels as a pointer in lParam. A name still fits the same
  // device if the list changes before the message is handled, which a row number would not.
  EXPECT_EQ(posted.wParam, 0u);
  // The receiver of the message owns the string. With no panel procedure handling it here, the
  // test takes it over and frees it.
  std::unique_ptr<std::u16string> dns(reinterpret_cast<std::u16string*>(posted.lParam));
  ASSERT_NE(dns, nullptr);
  EXPECT_EQ(*dns, u"laptop.tail0123.ts.net");
}

TEST_F(PanelElementsTest, RowNamesSayOnlineOnlyForAvailableRowsOfAListThatLoaded) {
  struct Case {
    bool available;
    bool loadFailed;
    int string;
  };
  Open(0, ReadyStatus(), kTwoPeers);
  // Covers the four combinations. String 36, the online one, needs an available peer and a list
  // that loaded; after a failed load even an available peer gets string 37.
  for (const Case& c : {Case{true, false, 36}, Case{false, false, 37}, Case{true, true, 37}, Case{false, true, 37}}) {
    SCOPED_TRACE(c.string);
    Panel().peersLoadFailed = c.loadFailed;
    Refresh({Peer(u"Studio", u"studio.tail0123.ts.net", c.available)});
    std::u16string name;
    EXPECT_EQ(Child(u"Peer:studio.tail0123.ts.net").GetText(UIA_NamePropertyId, name), S_OK);
    EXPECT_EQ(name, ReplaceAll(En(c.string), u"{name}", u"Studio"));
  }
}

TEST_F(PanelElementsTest, RectanglesAreTheLayoutsAndHitTestsFindTheElementAtTheirCentre) {
  Open(0, ReadyStatus(), kTwoPeers);
  POINT origin{};
  // Layout rectangles are in client coordinates and UI Automation answers in screen coordinates.
  // This offset is the difference between them.
  ClientToScreen(window(), &origin);
  for (const UiaElement& child : Children()) {
    const std::u16string id = Id(child);
    SCOPED_TRACE(std::string(id.begin(), id.end()));
    UiaRect rect{};
    ASSERT_EQ(child.GetBoundingRectangle(rect), S_OK);
    // Starts with the wrong value, so a call that returned S_OK without writing an answer would
    // fail the next check.
    bool offscreen = true;
    EXPECT_EQ(child.GetBool(UIA_IsOffscreenPropertyId, offscreen), S_OK);
    EXPECT_FALSE(offscreen);
    // Nothing is scrolled or clipped here: the control's own rectangle, on the screen.
    int controlId = -1;
    // Goes the other way from automation id to control number by trying each control, since the
    // client sees the id only.
    for (int i = 0; i < PanelControlCount(); ++i) {
      if (ElementAutomationId(i) == id) controlId = i;
    }
    ASSERT_GE(controlId, 0);
    const RECT layout = GetPanelControl(controlId).rect;
    EXPECT_EQ(rect.left, layout.left + origin.x);
    EXPECT_EQ(rect.top, layout.top + origin.y);
    EXPECT_EQ(rect.width, layout.right - layout.left);
    EXPECT_EQ(rect.height, layout.bottom - layout.top);
    UiaElement hit;
    // Closes the circle: the centre of the rectangle an element reports must lead back to that
    // same element.
    ASSERT_EQ(root_.ElementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2, hit), S_OK);
    EXPECT_EQ(Id(hit), id);
  }
  // Empty panel space: the window itself.
  UiaElement hit;
  // A point inside the window but on no control belongs to the root, not to an empty result.
  ASSERT_EQ(root_.ElementFromPoint(origin.x + ScaleDip(8), origin.y + ScaleDip(44), hit), S_OK);
  EXPECT_TRUE(hit.SameObject(root_));
}

TEST_F(PanelElementsTest, ARowBelowTheBandIsOffscreenUntilFocusScrollsItToTheFooter) {
  Open(0, ReadyStatus(), NinePeers());
  const UiaElement last = Child(u"Peer:i.tail0123.ts.net");
  bool offscreen = false;
  EXPECT_EQ(last.GetBool(UIA_IsOffscreenPropertyId, offscreen), S_OK);
  EXPECT_TRUE(offscreen);
  // Filled with ones so that the zeros below must have been written by the call. A hidden place is
  // reported as S_OK with an empty rectangle, not as an error.
  UiaRect rect{1, 1, 1, 1};
  EXPECT_EQ(last.GetBoundingRectangle(rect), S_OK);
  EXPECT_EQ(rect.width, 0);
  EXPECT_EQ(rect.height, 0);
  // Over the place the row would have below the band, the window answers.
  const RECT below = GetPanelControl(FirstPeerRow + 8).rect;
  // The x is that of the row, while the y lies 20 DIP above the bottom edge, inside the 46 DIP the
  // footer takes. A hit test on unclipped rows could find one here.
  POINT point{(below.left + below.right) / 2, ScaleDip(PanelHeightDip() - 20)};
  ClientToScreen(window(), &point);
  UiaElement hit;
  ASSERT_EQ(root_.ElementFromPoint(point.x, point.y, hit), S_OK);
  EXPECT_NE(Id(hit), u"Peer:i.tail0123.ts.net");

  ASSERT_EQ(last.SetFocus(), S_OK);
  EXPECT_EQ(Panel().focusId, FirstPeerRow + 8);
  EXPECT_TRUE(Panel().keyboardFocus);
  EXPECT_GT(Panel().scroll, 0);
  // The panel scrolls just far enough: the bottom of the row lands on the lower edge of the band,
  // 46 DIP above the bottom of the panel.
  EXPECT_EQ(GetPanelControl(FirstPeerRow + 8).rect.bottom, ScaleDip(PanelHeightDip() - 46));
  EXPECT_EQ(last.GetBool(UIA_IsOffscreenPropertyId, offscreen), S_OK);
  EXPECT_FALSE(offscreen);
  bool focused = false;
  EXPECT_EQ(last.GetBool(UIA_HasKeyboardFocusPropertyId, focused), S_OK);
  // The panel marks the row as focused in its own state, but the keyboard focus is reported only
  // if the window really has it. That depends on the desktop the test runs on, so both outcomes
  // are allowed here and below.
  EXPECT_EQ(focused, GetFocus() == window());
  UiaElement focus;
  EXPECT_EQ(root_.GetFocusedElement(focus), S_OK);
  if (GetFocus() == window()) {
    EXPECT_EQ(Id(focus), u"Peer:i.tail0123.ts.net");
  } else {
    EXPECT_TRUE(focus.empty());
  }
}

TEST_F(PanelElementsTest, RectanglesAreClippedToTheBandAndToTheHeaderCardAsDrawn) {
  Open(0, ReadyStatus(), NinePeers());
  POINT origin{};
  ClientToScreen(window(), &origin);
  const int bandBottom = ScaleDip(PanelHeightDip() - 46);
  int cut = -1;
  for (int row = 0; row < 9; ++row) {
    const RECT rect = GetPanelControl(FirstPeerRow + row).rect;
    // Both comparisons are strict, so a row that just touches the edge does not count as cut.
    if (rect.top < bandBottom && rect.bottom > bandBottom) cut = row;
  }
  ASSERT_GE(cut, 0) << "no row crosses the footer";
  // Turns the row number back into its letter: row 5 would be "f".
  const std::u16string n(1, static_cast<char16_t>(u'a' + cut));
  UiaRect rect{};
  ASSERT_EQ(Child(u"Peer:" + n + u".tail0123.ts.net").GetBoundingRectangle(rect), S_OK);
  // The reported rectangle ends at the band, although the layout goes on below it. A client
  // clicking in its centre therefore hits the visible part.
  EXPECT_EQ(rect.top + rect.height, bandBottom + origin.y);
  EXPECT_LT(rect.height, GetPanelControl(FirstPeerRow + cut).rect.bottom - GetPanelControl(FirstPeerRow + cut).rect.top);

  // The Direct card still growing from 72 DIP: its lower controls are not drawn yet.
  PanelStatus direct = ReadyStatus();
  direct.direct.enabled = true;
  Panel().shareTab = 1;
  Panel().status = direct;
  Apply();
  const UiaElement copy = Child(u"DirCopyBtn");
  bool offscreen = true;
  EXPECT_EQ(copy.GetBool(UIA_IsOffscreenPropertyId, offscreen), S_OK);
  EXPECT_FALSE(offscreen);
  // Taken as a copy at full card height, because the centre used below must be where the button
  // ends up, not where the next layout puts it.
  const RECT layout = GetPanelControl(DirCopyBtn).rect;
  // Set after Apply, and followed by the layout alone, to hold the card at a height it would only
  // pass through. The button then still has its element but counts as offscreen.
  Panel().headerHeight = 72;
  LayoutPanel();
  EXPECT_EQ(copy.GetBool(UIA_IsOffscreenPropertyId, offscreen), S_OK);
  EXPECT_TRUE(offscreen);
  POINT centre{(layout.left + layout.right) / 2, (layout.top + layout.bottom) / 2};
  ClientToScreen(window(), &centre);
  UiaElement hit;
  ASSERT_EQ(root_.ElementFromPoint(centre.x, centre.y, hit), S_OK);
  EXPECT_NE(Id(hit), u"DirCopyBtn");
}

TEST_F(PanelElementsTest, ARowElementFollowsItsDeviceAcrossARefreshAndIsGoneWithIt) {
  Open(0, ReadyStatus(), kTwoPeers);
  const UiaElement oldPc = Child(u"Peer:old-pc.tail0123.ts.net");
  std::vector<int> before;
  ASSERT_EQ(oldPc.GetRuntimeId(before), S_OK);
  // The number comes from the DNS name and not from the row, so it can stay the same when the row
  // moves.
  EXPECT_EQ(before, (std::vector<int>{UiaAppendRuntimeId, PeerRuntimeHash(u"old-pc.tail0123.ts.net")}));
  // Moves the old PC from the second row to the first and puts a new device after it. The element
  // held since before must report the new place and the new neighbour.
  Refresh({kTwoPeers[1], Peer(u"New", u"new.tail0123.ts.net", true), kTwoPeers[0]});
  std::vector<int> after;
  ASSERT_EQ(oldPc.GetRuntimeId(after), S_OK);
  EXPECT_EQ(after, before);
  UiaRect rect{};
  ASSERT_EQ(oldPc.GetBoundingRectangle(rect), S_OK);
  POINT origin{};
  ClientToScreen(window(), &origin);
  EXPECT_EQ(rect.top, GetPanelControl(FirstPeerRow).rect.top + origin.y);
  UiaElement next;
  ASSERT_EQ(oldPc.Navigate(NavigateDirection_NextSibling, next), S_OK);
  EXPECT_EQ(Id(next), u"Peer:new.tail0123.ts.net");
  // The device left the list.
  Refresh({kTwoPeers[0]});
  std::u16string name;
  EXPECT_EQ(oldPc.GetText(UIA_NamePropertyId, name), UIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(oldPc.Invoke(), UIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(oldPc.GetBoundingRectangle(rect), UIA_E_ELEMENTNOTAVAILABLE);
}

TEST_F(PanelElementsTest, AHiddenControlsElementIsGoneAndADisabledOneRefusesToAct) {
  PanelStatus unreachable = ReadyStatus();
  // With the host not reachable the check box stays in the tree but is disabled, which is a
  // different answer from a control that is gone.
  unreachable.ok = false;
  Open(0, unreachable);
  const UiaElement login = Child(u"Login");
  bool enabled = true;
  EXPECT_EQ(login.GetBool(UIA_IsEnabledPropertyId, enabled), S_OK);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(login.Toggle(), UIA_E_ELEMENTNOTENABLED);
  EXPECT_EQ(login.Invoke(), UIA_E_ELEMENTNOTENABLED);
  EXPECT_EQ(login.SetFocus(), UIA_E_ELEMENTNOTENABLED);
  // The refusal comes before anything is posted; a command left in the queue would still act
  // later.
  EXPECT_TRUE(NothingPosted());

  const UiaElement copy = Child(u"Copy");
  // The copy button is shown only while there is a link, so clearing the url and applying the
  // state hides it and ends the element held by the test.
  Panel().status.url.clear();
  Apply();
  std::u16string name;
  EXPECT_EQ(copy.GetText(UIA_NamePropertyId, name), UIA_E_ELEMENTNOTAVAILABLE);
}

TEST_F(PanelElementsTest, CheckBoxesToggleAsAClickAndReportTheConfirmedState) {
  // Opened on the Direct tab, because DirToggle has no element on the other one.
  Open(1, ReadyStatus());
  for (const char16_t* id : {u"Login", u"RemoteUnlock", u"DirToggle"}) {
    SCOPED_TRACE(std::string(id, id + std::char_traits<char16_t>::length(id)));
    const UiaElement box = Child(id);
    bool offered = false;
    EXPECT_EQ(box.HasPattern(UIA_TogglePatternId, offered), S_OK);
    EXPECT_TRUE(offered);
    // Starts as On so that the Off below must come from the call.
    ToggleState state = ToggleState_On;
    EXPECT_EQ(box.GetToggleState(state), S_OK);
    EXPECT_EQ(state, ToggleState_Off);
  }
  // Toggle posts the same command as Invoke and changes no state itself. The message carries the
  // number of the control.
  EXPECT_EQ(Child(u"Login").Toggle(), S_OK);
  MSG posted{};
  ASSERT_NE(GetMessageW(&posted, nullptr, 0, 0), FALSE);
  EXPECT_EQ(posted.message, kAutomationInvokeMessage);
  EXPECT_EQ(posted.wParam, static_cast<WPARAM>(LaunchAtLogin));
  // The state follows the status once the host confirmed it.
  Panel().status.launchAtLogin = true;
  ToggleState state = ToggleState_Off;
  // The state is read from the panel status at the time of the question, so it changes without an
  // Apply.
  EXPECT_EQ(Child(u"Login").GetToggleState(state), S_OK);
  EXPECT_EQ(state, ToggleState_On);
  // Buttons offer Invoke only.
  bool offered = true;
  EXPECT_EQ(Child(u"TabDirect").HasPattern(UIA_TogglePatternId, offered), S_OK);
  EXPECT_FALSE(offered);
  // Asking for a pattern the control does not offer gives an error and leaves state unused.
  EXPECT_EQ(Child(u"TabDirect").GetToggleState(state), E_NOINTERFACE);
}

TEST_F(PanelElementsTest, AfterTheWindowIsDestroyedTheRootAndItsElementsAreNotAvailable) {
  Open(0, ReadyStatus(), kTwoPeers);
  const UiaElement copy = Child(u"Copy");
  const UiaElement row = Child(u"Peer:laptop.tail0123.ts.net");
  // Calls the disconnection directly and keeps the window alive, so that the same handle can be
  // asked for a new root at the end.
  DisconnectPanelAutomation(window());
  std::u16string name;
  EXPECT_EQ(root_.GetText(UIA_NamePropertyId, name), UIA_E_ELEMENTNOTAVAILABLE);
  // The elements answer so themselves: their root has no window any more.
  EXPECT_EQ(copy.GetText(UIA_NamePropertyId, name), UIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(row.Invoke(), UIA_E_ELEMENTNOTAVAILABLE);
  UiaRect rect{};
  EXPECT_EQ(copy.GetBoundingRectangle(rect), UIA_E_ELEMENTNOTAVAILABLE);
  UiaElement none;
  EXPECT_EQ(copy.Navigate(NavigateDirection_NextSibling, none), UIA_E_ELEMENTNOTAVAILABLE);
  // And so does the root they still hold.
  UiaElement heldRoot;
  // The element still hands out its root after the disconnection. It is a valid object that
  // answers each question about the window with not available, so a slow client gets an error and
  // not a dead pointer.
  ASSERT_EQ(copy.GetFragmentRoot(heldRoot), S_OK);
  EXPECT_EQ(heldRoot.GetText(UIA_NamePropertyId, name), UIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(heldRoot.Navigate(NavigateDirection_FirstChild, none), UIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(heldRoot.ElementFromPoint(1, 1, none), UIA_E_ELEMENTNOTAVAILABLE);
  // A new question to the window gets a new root.
  UiaElement fresh;
  ASSERT_EQ(UiaElement::FromWindow(window(), fresh), S_OK);
  // The disconnected root is not brought back to life: elements held from before stay unavailable
  // even though the window answers again.
  EXPECT_FALSE(fresh.SameObject(heldRoot));
  EXPECT_EQ(fresh.GetText(UIA_NamePropertyId, name), S_OK);
}

TEST(PeerRuntimeHashTest, IsFnv1aOverUtf16UnitsMaskedPlusTenThousand) {
  struct Case {
    std::u16string dns;
    std::uint32_t fnv;
  };
  // The single unit 0x4E2D goes into the hash in one step: 0x811C9DC5 ^ 0x4E2D = 0x811CD3E8, times
  // the FNV prime 0x01000193 gives 0x28619638 in 32 bits. Hashing its two bytes one after the
  // other would be two steps and another result.
  for (const Case& c : {Case{u"a", 0xE40C292C}, Case{u"foobar", 0xBF9CF968}, Case{u"", 0x811C9DC5},
                        Case{u"\u4E2D", 0x28619638}}) {
    // The mask keeps 30 bits, so adding 10000 cannot overflow a signed 32-bit number, and the
    // result stays above the small control numbers that rows without a dns use. For "a",
    // 0xE40C292C becomes 0x240C292C = 604776748, and the id is 604786748.
    EXPECT_EQ(PeerRuntimeHash(c.dns), static_cast<std::int32_t>(c.fnv & 0x3FFFFFFF) + 10000);
  }
}

}  // namespace
}  // namespace brindle::test
