// The device rows: their texts in every status, RFC 3339 times against python3's datetime, the
// two sub-targets, and where the name's pixels fall.
#include <gtest/gtest.h>

#include <string>

#include "foundation/text.h"
#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/rows/device_rows.h"
#include "platform/kernel32/test_clock.h"
#include "tests/panel/support/panel_fixture.h"
#include "tests/rtc/command_output.h"

namespace brindle::test {
namespace {

// Text tests set a peer's fields and the shared Panel() state, then compare what the row functions
// return, with no window involved. Layout tests start the panel fixture, put a status and peers
// into Panel(), call Apply and then ask for a row's rectangles by index. Panel() is global, so the
// text fixture resets it on both sides of a test. Expected texts are built from PanelString
// numbers, so the tests pin which string is chosen and how parts are joined, not the wording.
const std::u16string kDot = u" \u00B7 ";

// A peer with a name, dns and url. The id, latency, network path and viewing flag stay at their
// defaults, so a test that depends on one must set it.
PanelPeer Peer() {
  PanelPeer peer;
  peer.name = u"laptop";
  peer.dns = u"laptop.tail0123.ts.net";
  peer.url = u"https://laptop.tail0123.ts.net:7443";
  peer.deviceType = "laptop";
  return peer;
}

// Panel() and the test clock outlive a single test, so this fixture clears them itself. The
// expected tables call PanelString too, so the language must be set before a test body builds
// them.
class DeviceRowTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Panel() = PanelState{};
    Panel().status.language = "en";
  }
  void TearDown() override {
    Panel() = PanelState{};
    // LastSeenAges freezes the system time; without this reset the frozen clock would carry over
    // into later tests.
    platform::ResetTestClock();
  }
};

TEST_F(DeviceRowTextTest, ConnectionTexts) {
  struct Case {
    const char* name;
    std::optional<int> latency;
    const char* path;
    bool viewing;
    std::u16string text;
    std::u16string label;
  };
  // The latency leads on an idle row but follows string 33 on a viewed one. The region after
  // "relay:" is trimmed, so "  fra \t" gives "DERP (fra)", and an empty region gives plain "DERP".
  // The label is filled in for direct paths as well, where the text does not contain it.
  const Case cases[] = {
      {"relay with latency", 45, "relay:", false, u"45 ms" + kDot + u"DERP", u"DERP"},
      {"region trimmed", std::nullopt, "relay:  fra \t", false, u"DERP (fra)", u"DERP (fra)"},
      {"direct, nothing known", std::nullopt, "direct", false, PanelString(30), u"DERP"},
      {"viewing direct", 12, "direct", true, PanelString(33) + kDot + u"12 ms", u"DERP"},
      {"viewing over a relay", std::nullopt, "relay:nyc", true, PanelString(33) + kDot + u"DERP (nyc)", u"DERP (nyc)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelPeer peer = Peer();
    peer.latencyMs = c.latency;
    peer.networkPath = c.path;
    peer.viewing = c.viewing;
    // A fresh label for each case, so a call that failed to set it could not pass on the previous
    // case's value.
    std::u16string label;
    EXPECT_EQ(PeerConnectionText(peer, label), c.text);
    EXPECT_EQ(label, c.label);
  }
}

// One peer is changed step by step, so the order of the lines matters: each expectation relies on
// the flags set before it.
TEST_F(DeviceRowTextTest, ActionLabels) {
  PanelPeer peer = Peer();
  EXPECT_EQ(PeerActionLabel(peer), PanelString(32));
  peer.viewing = true;
  EXPECT_EQ(PeerActionLabel(peer), PanelString(35));
  peer.id = "node-7";
  // Listing the peer's id as a session makes it the controlling one. The label then goes back to
  // string 32 although viewing is still true, so controlling outranks viewing.
  Panel().status.sessionPeerIds = {"node-7"};
  EXPECT_TRUE(IsPeerControllingThisPc(peer));
  EXPECT_EQ(PeerActionLabel(peer), PanelString(32));
  // After a failed load of the peers the session list no longer counts, even though the id is
  // still in it.
  Panel().peersLoadFailed = true;
  EXPECT_FALSE(IsPeerControllingThisPc(peer));
  // The peer is still marked as viewing here, so string 78 shows that being unavailable outranks
  // that too.
  peer.available = false;
  EXPECT_EQ(PeerActionLabel(peer), PanelString(78));
  // The row key is the dns name, and falls back to the id once the dns is empty.
  EXPECT_EQ(PeerRowKey(peer), peer.dns);
  peer.dns.clear();
  EXPECT_EQ(PeerRowKey(peer), u"node-7");
}

TEST_F(DeviceRowTextTest, LastSeenAges) {
  // 2026-03-01T12:00:00Z, frozen.
  const auto noon = ParseRfc3339("2026-03-01T12:00:00Z");
  ASSERT_TRUE(noon);
  // ParseRfc3339 counts seconds from 1601, the epoch of Windows file times, so multiplying by
  // 10,000,000 gives the 100 ns ticks of the system clock.
  platform::FreezeSystemTime(static_cast<std::uint64_t>(*noon) * 10'000'000);
  struct Case {
    const char* lastSeen;
    std::u16string suffix;
  };
  // Ages round down to whole units: 11:58:30 is 90 s before noon and reads as 1 minute, while
  // 11:59:01 is 59 s and gets string 82. February 26 to March 1, 2026 is 3 days. A time that does
  // not parse leaves string 77 without a suffix.
  const Case cases[] = {
      {"2026-03-01T11:58:30Z", kDot + ReplaceAll(PanelString(83), u"{n}", u"1")},
      {"2026-03-01T11:59:01Z", kDot + PanelString(82)},
      {"2026-03-01T12:05:00Z", kDot + PanelString(82)},  // in the future
      {"2026-03-01T07:00:00Z", kDot + ReplaceAll(PanelString(84), u"{n}", u"5")},
      {"2026-02-26T12:00:00+00:00", kDot + ReplaceAll(PanelString(85), u"{n}", u"3")},
      {"2026-03-01T11:00:00.5", u""},  // a fraction and no zone
      {"2026-13-01T11:00:00Z", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastSeen);
    PanelPeer peer = Peer();
    peer.lastSeen = c.lastSeen;
    EXPECT_EQ(PeerLastSeenText(peer), PanelString(77) + c.suffix);
  }
}

TEST_F(DeviceRowTextTest, Rfc3339AgainstPython) {
  // Offsets are subtracted and fractions dropped: 08:30:00+02:00 is 06:30:00 UTC, and
  // 08:30:00.125-05:30 is 14:00:00 UTC. The rejected texts include February 29 of a common year,
  // hour 24, a year before 2000, a missing zone, an offset without its colon and trailing
  // characters.
  const char* texts[] = {"2024-02-29T23:59:59Z",       "2026-07-04t08:30:00+02:00", "2026-07-04 08:30:00.125-05:30",
                         "2031-12-31T23:59:60Z",       "2000-01-01T00:00:00Z",      "2023-02-29T10:00:00Z",
                         "1999-12-31T23:59:59Z",       "2026-07-04T08:30:00",       "2026-07-04T08:30:00.Z",
                         "2026-07-04T08:30:00+0200",   "2026-07-04T24:00:00Z",      "2026-07-04T08:30:00Zjunk"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // python3: the same rules, a leap second read as :59, years from 2000.
    const std::string script =
        "import datetime,re,sys\n"
        "t=sys.argv[1]\n"
        "m=re.fullmatch(r'(\\d{4})-(\\d\\d)-(\\d\\d)[Tt ](\\d\\d):(\\d\\d):(\\d\\d)(\\.\\d+)?([Zz]|[+-]\\d\\d:\\d\\d)',t)\n"
        "if not m or int(m[1])<2000: print('none'); sys.exit()\n"
        "s=min(int(m[6]),59)\n"
        "try: d=datetime.datetime(int(m[1]),int(m[2]),int(m[3]),int(m[4]),int(m[5]),s,tzinfo=datetime.timezone.utc)\n"
        "except ValueError: print('none'); sys.exit()\n"
        "z=m[8]\n"
        "off=0 if z in 'Zz' else (1 if z[0]=='+' else -1)*(int(z[1:3])*3600+int(z[4:6])*60)\n"
        "e=datetime.datetime(1601,1,1,tzinfo=datetime.timezone.utc)\n"
        "print(int((d-e).total_seconds())-off)\n";
    // The quoted 'PY' marker stops the shell from expanding anything in the script. The time goes
    // in as a single-quoted argument, so a text added to the list must not contain a single quote.
    const std::string expected = CommandOutput("python3 -c \"$(cat <<'PY'\n" + script + "PY\n)\" '" + text + "'");
    const auto parsed = ParseRfc3339(text);
    // python's print ends its line, hence the newline added to the parsed value and to "none".
    EXPECT_EQ(parsed ? std::to_string(*parsed) + "\n" : std::string("none\n"), expected);
  }
}

// Adds nothing to PanelFixture; the name groups the tests that need laid-out rows. Each test calls
// Start itself, because the dpi differs between them.
class DeviceRowLayoutTest : public PanelFixture {};

TEST_F(DeviceRowLayoutTest, IdOnlyPeerOverARelayShowsItsConnectionAndLink) {
  Start({});
  Panel().status = ReadyStatus();
  // Built by hand rather than with Peer(), since this row must have neither a dns name nor a url.
  PanelPeer peer;
  peer.id = "node-42";
  peer.name = u"";
  peer.networkPath = "relay:fra";
  peer.available = true;
  Panel().peers = {peer};
  Apply();
  ASSERT_TRUE(Panel().copiedRowDns.empty());
  const RECT link = RowRelayLinkRect(0);
  EXPECT_GT(link.right, link.left);  // not "Copied": an empty dns never matches an empty mark
  EXPECT_EQ(RowCopyTargetRect(0).right, 0);  // no url, no copy target
  // Hit testing returns the row's index, so a point just inside the link of the first row gives 0.
  EXPECT_EQ(RowRelayLinkAt({link.left + 1, link.top + 1}), 0);
  Panel().copiedRowDns = u"other.ts.net";
  EXPECT_GT(RowRelayLinkRect(0).right, 0);
}

TEST_F(DeviceRowLayoutTest, ControllingPeerHasNoRelayLink) {
  Start({});
  Panel().status = ReadyStatus();
  Panel().status.sessionPeerIds = {"node-1"};
  PanelPeer peer = Peer();
  peer.id = "node-1";
  peer.networkPath = "relay:fra";
  Panel().peers = {peer};
  Apply();
  EXPECT_EQ(RowRelayLinkRect(0).right, 0);
  // There is no Apply after this change, so the link's rectangle must be worked out from the
  // current Panel() state on each call.
  Panel().status.sessionPeerIds.clear();
  EXPECT_GT(RowRelayLinkRect(0).right, 0);
  // Once the copied mark equals this row's dns, the relay link gives way; the mark for another dns
  // in the test above left it in place.
  Panel().copiedRowDns = peer.dns;
  EXPECT_EQ(RowRelayLinkRect(0).right, 0);
}

TEST_F(DeviceRowLayoutTest, NamePixelsLieInsideTheCopyTarget) {
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    Start({.dpi = dpi});
    Panel().status = ReadyStatus();
    PanelPeer peer = Peer();
    peer.name = u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";  // trimmed by the room
    // The second row keeps the short name, so the target is checked both for a trimmed name and
    // for one that leaves room to spare.
    Panel().peers = {peer, Peer()};
    Apply();
    const Screenshot shot = Paint("rows");
    ASSERT_TRUE(shot.valid());
    for (int row = 0; row < 2; ++row) {
      SCOPED_TRACE(row);
      const RECT rowRect = GetPanelControl(FirstPeerRow + row).rect;
      const RECT target = RowCopyTargetRect(row);
      ASSERT_GT(target.right, target.left);
      // The name's line: every pixel in the text colour's dark range lies inside the target.
      const std::uint32_t surface = Rgb(Palette(PaletteRole::Surface));
      int inked = 0;
      // The band is given in dips so that it follows the dpi: at 144 dpi and 100 % text scale, 8
      // to 28 becomes 12 to 42 pixels below the row's top.
      for (int y = rowRect.top + ScaleDip(8); y < rowRect.top + ScaleDip(28); ++y) {
        for (int x = rowRect.left + ScaleDip(56); x < rowRect.right - ScaleDip(110); ++x) {
          const std::uint32_t p = shot.Pixel(x, y);
          // Bits 16 to 23 hold one colour channel. Pixels above 0xA0 there are background or the
          // faint edges of glyphs, and are not counted as ink.
          if (((p >> 16) & 0xFF) > 0xA0 || p == surface) continue;  // no ink of the dark name text
          ++inked;
          EXPECT_TRUE(x >= target.left && x < target.right && y >= target.top && y < target.bottom)
              << "ink at " << x << "," << y;
        }
      }
      // Without a minimum of ink, a row painted without its name would pass the loop above, having
      // nothing to check.
      EXPECT_GT(inked, 20);
    }
    // Closes this round's panel before the next Start. gtest calls TearDown once more after the
    // test, so it has to tolerate a repeated call.
    TearDown();
  }
}

}  // namespace
}  // namespace brindle::test
