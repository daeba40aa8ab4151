// The control table's layout: hand-computed rectangles where the rules branch, and for every tab
// state at 96 and 144 DPI no two visible controls overlapping and each inside its region.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/controls/panel_view.h"
#include "panel/drawing/drawing_resources.h"
#include "foundation/text.h"
#include "platform/windows.h"
#include "panel/rows/device_rows.h"
#include "tests/panel/support/panel_fixture.h"

namespace brindle::test {
namespace {

// The right and bottom edges are exclusive, so controls that merely touch do not overlap: one
// ending at x = 152 and one starting at 152 pass.
bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Shared edges are allowed: a control may fill its region exactly.
bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top && inner.bottom <= outer.bottom;
}

std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// The name is the dns up to its first dot, so "laptop.tail0123.ts.net" gives "laptop"; without a
// dot the whole dns becomes the name.
PanelPeer Peer(const std::u16string& dns, bool available) {
  PanelPeer peer;
  peer.name = dns.substr(0, dns.find(u'.'));
  peer.dns = dns;
  peer.url = u"https://" + dns + u":7443";
  peer.available = available;
  peer.deviceType = "laptop";
  return peer;
}

class PanelLayoutTest : public PanelFixture {};

TEST_F(PanelLayoutTest, NameColumnWidensBelow448) {
  struct Case {
    int widthDip;
    bool url;
    int nameRight;  // 88 + W - h
  };
  // The column starts at 88 and is W - h wide. At 447 it ends at 411; at 448 with a URL it ends at
  // 310, because the share QR now takes room on the right; at 448 without a URL it ends at 412.
  // One more DIP of width can thus make the name narrower.
  const Case cases[] = {{447, true, 88 + 447 - 124}, {448, true, 88 + 448 - 226}, {448, false, 88 + 448 - 124}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widthDip);
    Start({.widthDip = c.widthDip});
    PanelStatus status = ReadyStatus();
    if (!c.url) status.url.clear();
    Panel().status = status;
    Apply();
    EXPECT_EQ(PanelWidthDip(), c.widthDip);
    const RECT name = GetPanelControl(DeviceName).rect;
    // Rectangles are compared as text, since RECT has no equality operator and a failure then
    // prints both. The expected DIP values stand for pixels, which holds only while Start's
    // defaults give a scale of 1.
    EXPECT_EQ(Describe(name), Describe({88, 96, c.nameRight, 117}));
    // The share QR needs room: hidden below 448.
    EXPECT_EQ(GetPanelControl(ShareQr).visible, c.url && c.widthDip >= 448);
    // Each case gets a panel of its own, so the old one is torn down before the next Start.
    // GoogleTest calls TearDown once more after the body, so it must bear a second call in a row.
    TearDown();
  }
}

TEST_F(PanelLayoutTest, DirectControlsMoveDownWithAnError) {
  for (bool error : {false, true}) {
    SCOPED_TRACE(error);
    Start({});
    PanelStatus status = ReadyStatus();
    status.direct.enabled = true;
    status.direct.addresses = {{u"LAN \u00B7 10.0.0.5", u"http://10.0.0.5:7444/", u""}};
    if (error) status.direct.error = u"Port 7444 is in use";
    Panel().status = status;
    Panel().shareTab = 1;
    Apply();
    // Without an error everything below its line moves up by 42. The address chooser then starts
    // at 170 instead of 212, and the header's target height shrinks by the same 42, from 224 to
    // 182. The QR code so keeps its distance from the card's bottom: 82 + 224 - 290 = 16 and 82 +
    // 182 - 248 = 16.
    const int u = error ? 0 : -42;
    EXPECT_EQ(Describe(GetPanelControl(DirAddrCombo).rect), Describe({36, u + 212, 36 + 220, u + 240}));
    EXPECT_EQ(Describe(GetPanelControl(DirCopyBtn).rect), Describe({36, u + 251, 152, u + 281}));
    EXPECT_EQ(Describe(GetPanelControl(DirQr).rect), Describe({520 - 124, u + 202, 520 - 36, u + 290}));
    EXPECT_EQ(HeaderHeightTarget(), error ? 224 : 182);
    EXPECT_EQ(GetPanelControl(DirCopyAiBtn).visible, error);
    TearDown();
  }
}

// One row of the grid test. The two error texts go to different fields of the status: error to the
// direct settings, networkError to the status itself. A false url clears the URL that ReadyStatus
// supplies.
struct TabState {
  const char* name;
  int tab;
  bool url;
  bool direct;
  const char16_t* error;  // Direct Network error
  const char16_t* networkError;
};

// The parameter is the DPI.
class PanelLayoutGridTest : public PanelFixture, public ::testing::WithParamInterface<int> {};

TEST_P(PanelLayoutGridTest, NoVisibleControlsOverlapAndEachStaysInItsRegion) {
  const TabState states[] = {
      {"tailscale ready", 0, true, false, u"", u""},
      {"tailscale unexpected issue", 0, false, false, u"", u"tailscaled: permission denied"},
      {"tailscale needs certificates", 0, false, false, u"", u"Enable HTTPS at login.tailscale.com/admin/dns"},
      {"direct on", 1, true, true, u"", u""},
      {"direct on with error", 1, true, true, u"Port 7444 is in use", u""},
      {"direct off", 1, true, false, u"", u""},
  };
  for (const TabState& state : states) {
    SCOPED_TRACE(state.name);
    Start({.dpi = GetParam()});
    PanelStatus status = ReadyStatus();
    if (!state.url) status.url.clear();
    status.networkError = state.networkError;
    status.direct.enabled = state.direct;
    status.direct.error = state.error;
    // The address is set in each state, also with Direct Network off, so these states do not cover
    // an empty chooser.
    status.direct.addresses = {{u"LAN \u00B7 10.0.0.5", u"http://10.0.0.5:7444/", u""}};
    Panel().status = status;
    Panel().shareTab = state.tab;
    // One reachable and one unreachable device, so that rows of both kinds are laid out.
    Panel().peers = {Peer(u"laptop.tail0123.ts.net", true), Peer(u"nas.tail0123.ts.net", false)};
    Apply();

    const int w = PanelWidthDip();
    const int h = PanelHeightDip();
    // The regions are rebuilt from DIP values and each edge is scaled as a whole, for example h -
    // 46 and not h and 46 apart, so that rounding falls the same way for neighbours. At 144 DPI
    // the top bar ends at 72 and the header card starts at 123.
    const RECT topBar{0, 0, ScaleDip(w), ScaleDip(48)};
    const RECT footer{0, ScaleDip(h - 46), ScaleDip(w), ScaleDip(h)};
    // The bottom follows the header's current height, not its target. The cast drops a fraction,
    // which can only make the region smaller and the check stricter.
    const RECT headerCard{ScaleDip(20), ScaleDip(82), ScaleDip(w - 20),
                          ScaleDip(82 + static_cast<int>(Panel().headerHeight))};
    const RECT deviceCard{ScaleDip(20), ScaleDip(DeviceCardTop()), ScaleDip(w - 20),
                          ScaleDip(DeviceCardTop() + DeviceCardHeight())};
    std::vector<int> visible;
    // The upper limit is read after Apply, since the number of controls depends on the peers.
    for (int id = ShareQr; id < PanelControlCount(); ++id) {
      const PanelControl& control = GetPanelControl(id);
      // Ids 12, 14 and 16 to 19 stay out of both the region and the overlap check, visible or not.
      if (id == 12 || id == 14 || (id >= 16 && id <= 19) || !control.visible) continue;
      visible.push_back(id);
      SCOPED_TRACE("control " + std::to_string(id) + " " + Describe(control.rect));
      // The order of the branches matters. Titles and device rows are picked out by id before
      // inScrollArea is asked, or one that also has that flag would be held to the header card.
      // Titles stand outside the cards and need only lie below the top bar.
      if (id == ShareTitle || id == DevicesTitle) {
        EXPECT_GE(control.rect.top, ScaleDip(48));
      } else if (id >= FirstPeerRow || id == DevicesPlaceholder) {
        EXPECT_TRUE(Inside(control.rect, deviceCard)) << Describe(deviceCard);
      } else if (control.inScrollArea) {
        EXPECT_TRUE(Inside(control.rect, headerCard)) << Describe(headerCard);
      } else if (id == FooterVersion || id == RemoteUnlock || id == LaunchAtLogin) {
        EXPECT_TRUE(Inside(control.rect, footer));
      } else {
        // What no branch above names must lie in the top bar, so a new control placed elsewhere
        // needs a branch of its own.
        EXPECT_TRUE(Inside(control.rect, topBar));
      }
    }
    // Starting j after i compares each pair once and no control with itself.
    for (std::size_t i = 0; i < visible.size(); ++i) {
      for (std::size_t j = i + 1; j < visible.size(); ++j) {
        const RECT a = GetPanelControl(visible[i]).rect;
        const RECT b = GetPanelControl(visible[j]).rect;
        EXPECT_FALSE(Overlap(a, b)) << visible[i] << " " << Describe(a) << " and " << visible[j] << " " << Describe(b);
      }
    }
    TearDown();
  }
}

// At 144 DPI the factor is 1.5, so odd lengths fall on half pixels (21 DIP is 31.5) and rounding
// can push neighbours into each other; at 96 DPI that cannot happen.
INSTANTIATE_TEST_SUITE_P(Dpi, PanelLayoutGridTest, ::testing::Values(96, 144));

TEST_F(PanelLayoutTest, HeaderCardLimitsHitsWhileItGrows) {
  Start({});
  Panel().status = ReadyStatus();
  Apply();
  const RECT copy = GetPanelControl(CopyLink).rect;
  const POINT inCopy{copy.left + 4, copy.top + 4};
  EXPECT_EQ(PanelControlAt(inCopy), CopyLink);
  Panel().headerHeight = 60;  // still growing: its bottom is at 142 DIP, above the button
  // 0 is the answer for no control.
  EXPECT_EQ(PanelControlAt(inCopy), 0);
  // Labels and QR codes are never hit.
  const RECT qr = GetPanelControl(ShareQr).rect;
  // The card is put back to full height first, so that the misses below come from the kind of
  // control and not from the card's edge.
  Panel().headerHeight = Panel().headerTarget;
  EXPECT_EQ(PanelControlAt({qr.left + 4, qr.top + 4}), 0);
  const RECT chip = GetPanelControl(StatusChip).rect;
  EXPECT_EQ(PanelControlAt({chip.left + 2, chip.top + 2}), 0);
}

TEST_F(PanelLayoutTest, FocusOrderOnTheTailscaleTab) {
  Start({});
  Panel().status = ReadyStatus();
  Panel().peers = {Peer(u"laptop.tail0123.ts.net", true)};
  Apply();
  std::vector<int> active;
  // The order also holds controls that cannot take focus now, so the inactive ones are filtered
  // out before the comparison.
  for (int id : BuildFocusOrder()) {
    if (IsPanelControlActive(id)) active.push_back(id);
  }
  EXPECT_EQ(active, (std::vector<int>{TabTailscale, TabDirect, WinMinBtn, WinCloseBtn, CopyLink, FirstPeerRow,
                                      FooterVersion, RemoteUnlock, LaunchAtLogin}));
}

TEST_F(PanelLayoutTest, DeviceCardHeightFollowsThePeers) {
  Start({});
  Panel().status = ReadyStatus();
  Apply();
  EXPECT_EQ(DeviceCardHeight(), 56);
  EXPECT_TRUE(GetPanelControl(DevicesPlaceholder).visible);
  Panel().peers = {Peer(u"a.ts.net", true), Peer(u"b.ts.net", true), Peer(u"c.ts.net", false)};
  Apply();
  EXPECT_EQ(DeviceCardHeight(), 170);
  EXPECT_FALSE(GetPanelControl(DevicesPlaceholder).visible);
  // The count covers hidden controls too: the placeholder has just been hidden and still has its
  // id.
  EXPECT_EQ(PanelControlCount(), 46);
}

TEST_F(PanelLayoutTest, ChipAndSubtitleTexts) {
  Start({});
  PanelStatus status = ReadyStatus();
  status.displays = 0;
  Panel().status = status;
  Apply();
  EXPECT_EQ(GetPanelControl(StatusChip).text, PanelString(6));
  EXPECT_EQ(GetPanelControl(ShareSubtitle).text, PanelString(15));
  // Two displays and three connections differ on purpose: the chip must show 3, so taking the
  // wrong number would be noticed.
  Panel().status.displays = 2;
  Panel().status.connections = 3;
  Apply();
  EXPECT_EQ(GetPanelControl(StatusChip).text, ReplaceAll(PanelString(8), u"{n}", u"3"));
  // Exactly the known text never offers Copy for AI; a text that only contains it does.
  Panel().status.url.clear();
  Panel().status.networkError = u"Connect to Tailscale";
  Apply();
  EXPECT_FALSE(GetPanelControl(TsCopyAiBtn).visible);
  EXPECT_EQ(GetPanelControl(ShareSubtitle).text, u"Connect to Tailscale");
  // The longer text is no longer the known one, so the subtitle changes to a general string and
  // the raw text is not shown there.
  Panel().status.networkError = u"Connect to Tailscale failed: timeout";
  Apply();
  EXPECT_TRUE(GetPanelControl(TsCopyAiBtn).visible);
  EXPECT_EQ(GetPanelControl(ShareSubtitle).text, PanelString(98));
}

TEST_F(PanelLayoutTest, NoDirectAddressKeepsIndexZeroAndAnEmptyChooser) {
  Start({});
  PanelStatus status = ReadyStatus();
  status.direct.enabled = true;
  Panel().status = status;
  Panel().shareTab = 1;
  // The index points past an empty list. Apply has to bring it back to 0, and the selected URL
  // must then be empty instead of being read from a missing entry.
  Panel().selectedAddress = 3;
  Apply();
  EXPECT_EQ(Panel().selectedAddress, 0);
  EXPECT_EQ(GetPanelControl(DirAddrCombo).text, u"");
  EXPECT_FALSE(GetPanelControl(DirAddrCombo).visible);
  EXPECT_TRUE(GetPanelControl(DirNoInterface).visible);
  EXPECT_FALSE(GetPanelControl(DirCopyBtn).enabled);
  EXPECT_EQ(SelectedDirectAddressUrl(), u"");
}

TEST_F(PanelLayoutTest, AutosizeFitsTheWorkAreaAndOnlyGrowsAfterAManualResize) {
  Start({.screenHeight = 768});
  Panel().status = ReadyStatus();
  // The height is read afresh at each call, so one lambda serves all the steps below.
  const auto windowHeight = [this] {
    RECT rect{};
    GetClientRect(window(), &rect);
    return rect.bottom - rect.top;
  };
  const int frame = 0;  // the client height is compared
  Panel().peers = {Peer(u"a.ts.net", true), Peer(u"b.ts.net", true), Peer(u"c.ts.net", true)};
  Apply();
  AutosizePanel();
  // 170 is the device card with three peers, and the other 310 DIP are the rest of the panel.
  EXPECT_EQ(windowHeight(), 170 + 190 + 120 + frame);
  // Eleven devices ask for more than the limit. That they share a dns name does not matter for the
  // height.
  for (int i = 0; i < 8; ++i) Panel().peers.push_back(Peer(u"more.ts.net", true));
  Apply();
  AutosizePanel();
  EXPECT_EQ(windowHeight(), 620 + frame);  // at most 620 DIP of client on a 768-pixel work area
  Panel().peers.clear();
  Apply();
  AutosizePanel();
  // The card with no peers is 56 high, so the panel would need only 56 + 310 = 366, and the
  // minimum applies.
  EXPECT_EQ(windowHeight(), 400 + frame);  // at least 400
  // The flag is set while the window is 400 high, so the next three devices ask for 480 and it may
  // grow. Removing them asks for 400 again, which is now ignored.
  Panel().userSized = true;
  Panel().peers = {Peer(u"a.ts.net", true), Peer(u"b.ts.net", true), Peer(u"c.ts.net", true)};
  Apply();
  AutosizePanel();
  EXPECT_EQ(windowHeight(), 480 + frame);  // grows after a manual size
  Panel().peers.clear();
  Apply();
  AutosizePanel();
  EXPECT_EQ(windowHeight(), 480 + frame);  // but never shrinks
}

}  // namespace
}  // namespace brindle::test
