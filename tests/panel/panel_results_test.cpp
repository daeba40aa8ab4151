// Worker results merged into the panel (status snapshots, peers rounds, wake results), the
// animation step, the share tab's registry value and the start flags, on a test window.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <thread>
#include <sstream>

#include "panel/controller/panel_commands.h"
#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_view.h"
#include "panel/host_client/panel_workers.h"
#include "panel/panel_state.h"
#include "panel/panel_timers.h"
#include "panel/update/panel_update_flow.h"
#include "panel/window/panel_messages.h"
#include "panel/window/panel_window.h"
#include "platform/advapi32/winreg.h"
#include "foundation/text.h"
#include "panel/rows/device_rows.h"
#include "platform/base/machine_model.h"
#include "platform/kernel32/test_clock.h"
#include "platform/user32/clipboard_test_hooks.h"
#include "platform/windows.h"
#include "tests/panel/support/wait_for.h"
#include "tests/panel/support/fake_host.h"
#include "tests/panel/support/panel_fixture.h"

namespace brindle::test {
namespace {

// Feeds results that workers would deliver straight into the panel's merge functions and message
// handlers, then reads what became of them in the global PanelState. A test usually sets the
// fields that describe work in flight, applies a snapshot, round or record, and checks which
// values survived. Records travel as raw pointers in lParam, and the handler that receives one
// frees it. Deadlines and animation run on a test clock that the tests advance by hand. The
// install tests run the actual worker on a thread against scripted host replies and collect its
// messages from the window's queue.
PanelPeer Peer(const std::u16string& dns, const std::string& id, bool available = true) {
  PanelPeer peer;
  peer.name = dns.empty() ? u"device" : dns;
  peer.dns = dns;
  peer.id = id;
  peer.available = available;
  // Passing available = false therefore also makes the device one that can be woken.
  peer.canWake = !available;
  return peer;
}

class PanelResultsTest : public PanelFixture {
 protected:
  void SetUp() override {
    Host().Reset();
    Start({});
    // Puts a ready status in place directly, so the tests start from a known state without a
    // fetch.
    Panel().status = ReadyStatus();
    Apply();
  }
  void TearDown() override {
    // The clock outlives a single test; without the reset, a jump such as the ten minutes of the
    // timeout test would carry over into the next one.
    platform::ResetTestClock();
    PanelFixture::TearDown();
  }
};

// A pending value and a running toggle each hold the switch on their own, so the test sets them
// one at a time. The snapshot's "false" lands only after both are cleared.
TEST_F(PanelResultsTest, StatusSnapshotKeepsTheSwitchWhileItsValueIsOnItsWay) {
  PanelState& panel = Panel();
  panel.status.direct.enabled = true;
  panel.pendingDirectEnabled = true;
  PanelStatus status = ReadyStatus();
  status.direct.enabled = false;
  ApplyStatusSnapshot(status);
  EXPECT_TRUE(panel.status.direct.enabled);
  panel.pendingDirectEnabled.reset();
  panel.directToggleRunning = true;
  ApplyStatusSnapshot(status);
  EXPECT_TRUE(panel.status.direct.enabled);
  panel.directToggleRunning = false;
  ApplyStatusSnapshot(status);
  EXPECT_FALSE(panel.status.direct.enabled);
  EXPECT_TRUE(panel.firstStatusApplied);
}

TEST_F(PanelResultsTest, StatusSnapshotAndTheUpdateState) {
  struct Case {
    const char* name;
    // Becomes the snapshot's ok flag.
    bool hostAnswered;
    bool installRunning;
    // Whether updateCheckResult holds version 2.0.0 before the snapshot arrives.
    bool remembered;
    std::string snapshotState;
    std::string shownState;
    bool rememberedAfter;
  };
  // In the first case the panel shows "downloading" at 0.25 and the host says "idle"; because an
  // install runs, both fields stay. In the fourth the host is silent and no install runs, so the
  // snapshot's "idle" becomes "available", with 2.0.0 and 1.0.0 filled in from the earlier check.
  const Case cases[] = {
      {"idle during an install keeps the panel's fields", true, true, true, "idle", "downloading", true},
      {"idle without an install forgets the remembered update", true, false, true, "idle", "idle", false},
      {"the host's own state wins otherwise", true, true, true, "installing", "installing", true},
      {"no host: the remembered update is offered", false, false, true, "idle", "available", true},
      {"no host, nothing remembered", false, false, false, "idle", "idle", false},
      {"no host during an install: the snapshot shows", false, true, true, "idle", "idle", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelState& panel = Panel();
    panel.updateInstallRunning = c.installRunning;
    // No snapshot carries this state, so seeing it afterwards proves that the panel's own fields
    // were kept.
    panel.status.update.state = "downloading";
    panel.status.update.progress = 0.25;
    panel.updateCheckResult.reset();
    if (c.remembered) panel.updateCheckResult = UpdateInfo{.version = "2.0.0"};
    panel.updateCheckCurrentVersion = "1.0.0";
    PanelStatus status = ReadyStatus();
    status.ok = c.hostAnswered;
    status.update.state = c.snapshotState;
    ApplyStatusSnapshot(status);
    EXPECT_EQ(panel.status.update.state, c.shownState);
    EXPECT_EQ(panel.updateCheckResult.has_value(), c.rememberedAfter);
    if (c.shownState == "available") {
      EXPECT_EQ(panel.status.update.available, "2.0.0");
      EXPECT_EQ(panel.status.update.current, "1.0.0");
    }
    if (c.installRunning && c.hostAnswered && c.shownState == "downloading") {
      EXPECT_DOUBLE_EQ(panel.status.update.progress, 0.25);
    }
  }
  // The last case leaves the flag set; it is cleared so that teardown does not meet an install in
  // progress.
  Panel().updateInstallRunning = false;
}

TEST_F(PanelResultsTest, PeersRounds) {
  PanelState& panel = Panel();
  const PanelPeer a = Peer(u"a.ts.net", "1");
  const PanelPeer b = Peer(u"b.ts.net", "2");
  const PanelPeer c = Peer(u"c.ts.net", "3");
  // The second argument marks the final round of a load.
  ApplyPeersResult({std::vector<PanelPeer>{a, b}}, true);
  ASSERT_EQ(panel.peers.size(), 2u);
  EXPECT_FALSE(panel.peersLoadFailed);

  // A final round that fails keeps the devices and only marks them.
  ApplyPeersResult({}, true);
  EXPECT_EQ(panel.peers.size(), 2u);
  EXPECT_TRUE(panel.peersLoadFailed);
  // A non-final round with no more peers than shown changes nothing.
  ApplyPeersResult({std::vector<PanelPeer>{c}}, false);
  EXPECT_EQ(panel.peers, (std::vector<PanelPeer>{a, b}));
  EXPECT_TRUE(panel.peersLoadFailed);
  // One with more replaces the list.
  ApplyPeersResult({std::vector<PanelPeer>{a, b, c}}, false);
  EXPECT_EQ(panel.peers.size(), 3u);
  EXPECT_FALSE(panel.peersLoadFailed);

  // A reorder keeps the focus on the same device; hover and press on rows end.
  panel.focusId = FirstPeerRow + 1;  // b
  panel.hoverId = FirstPeerRow;
  panel.pressedCopyRow = 0;
  ApplyPeersResult({std::vector<PanelPeer>{c, b, a}}, true);
  // b is in the middle of both lists, so this passes even if the focus is left alone; the next
  // round moves b to the top, and the focus has to follow from row 1 to row 0.
  EXPECT_EQ(panel.focusId, FirstPeerRow + 1);
  ApplyPeersResult({std::vector<PanelPeer>{b, c, a}}, true);
  EXPECT_EQ(panel.focusId, FirstPeerRow);
  // Hover and press are stored as row positions, which may belong to another device after a
  // reorder. For the pressed row 0 is a real row, so "none" is -1.
  EXPECT_EQ(panel.hoverId, 0);
  EXPECT_EQ(panel.pressedCopyRow, -1);
  // Gone: the focus moves to launch at login.
  ApplyPeersResult({std::vector<PanelPeer>{c, a}}, true);
  EXPECT_EQ(panel.focusId, LaunchAtLogin);
}

// With both DNS names empty, matching by name could not tell the two devices apart. The focus
// starts on id-2 in row 1 and has to follow it to row 0.
TEST_F(PanelResultsTest, RowsWithoutADnsKeepTheirFocusByTheirId) {
  PanelState& panel = Panel();
  const PanelPeer first = Peer(u"", "id-1", false);
  const PanelPeer second = Peer(u"", "id-2", false);
  ApplyPeersResult({std::vector<PanelPeer>{first, second}}, true);
  panel.focusId = FirstPeerRow + 1;
  ApplyPeersResult({std::vector<PanelPeer>{second, first}}, true);
  EXPECT_EQ(panel.focusId, FirstPeerRow);
}

TEST_F(PanelResultsTest, WakeResultReplacesTheRowsLastAndEndsItsWaking) {
  PanelState& panel = Panel();
  panel.peers = {Peer(u"a.ts.net", "1", false)};
  panel.wakingPeers.insert(u"a.ts.net");
  // The old entry is a failure with a deadline of 1, so its text, its failed flag and its deadline
  // all have to change for the checks below to pass.
  panel.wakeResults[u"a.ts.net"] = WakeResult{u"old", true, 1};
  auto record = std::make_unique<WakeResultRecord>(WakeResultRecord{u"a.ts.net", true, u"Wake sent"});
  // release() hands the record to the handler; keeping the unique_ptr as owner would free it
  // twice.
  PanelOnAppMessage(window(), kWakeResultMessage, 0, reinterpret_cast<LPARAM>(record.release()));
  EXPECT_FALSE(panel.wakingPeers.contains(u"a.ts.net"));
  ASSERT_TRUE(panel.wakeResults.contains(u"a.ts.net"));
  const WakeResult& result = panel.wakeResults[u"a.ts.net"];
  EXPECT_EQ(result.message, u"Wake sent");
  EXPECT_FALSE(result.failed);
  // Read after the handler ran, so a deadline set 4000 ms ahead is at most now + 4000. The lower
  // bound allows 100 ms to pass between the two readings.
  const ULONGLONG now = GetTickCount64();
  EXPECT_GT(result.deadlineMs, now + 3900);
  EXPECT_LE(result.deadlineMs, now + 4000);

  // Past its deadline the timer drops it, and a success asks for the peers again.
  Host().Reset();
  // 4100 ms is past the 4000 ms deadline, so the timer call finds the entry expired.
  platform::AdvanceTestClock(4100);
  PanelOnTimer(window(), kWakeResultTimer);
  EXPECT_TRUE(panel.wakeResults.empty());
  EXPECT_TRUE(panel.peersWorkerRunning);

  // Its rounds are taken from the queue here: one still queued when the window goes would keep
  // its record for ever.
  constexpr UINT_PTR kDeadline = 77;
  // GetMessageW blocks while the queue is empty; this timer wakes it, so a worker that never
  // finishes cannot hang the test.
  SetTimer(window(), kDeadline, 10000, nullptr);
  MSG message;
  while (panel.peersWorkerRunning && GetMessageW(&message, nullptr, 0, 0) > 0 &&
         !(message.message == WM_TIMER && message.wParam == kDeadline)) {
    // Only peers rounds are handed on. Other messages are taken from the queue and dropped, so no
    // unrelated handler changes the state.
    if (message.message == kPeersRoundMessage) {
      PanelOnAppMessage(message.hwnd, message.message, message.wParam, message.lParam);
    }
  }
  KillTimer(window(), kDeadline);
  // Tells the two ways out of the loop apart: after the deadline the worker would still be marked
  // as running.
  EXPECT_FALSE(panel.peersWorkerRunning);
}

TEST_F(PanelResultsTest, RecordsForAGoneWindowAreFreed) {
  // LeakSanitizer checks that each record posted after the window's end is freed.
  Panel().window = nullptr;
  // Each message gets the record type its handler expects, because the handler casts lParam back
  // to that type to delete it.
  PanelOnAppMessage(window(), kWakeResultMessage, 0, reinterpret_cast<LPARAM>(new WakeResultRecord{u"k", true, u"m"}));
  PanelOnAppMessage(window(), kStatusResultMessage, 0, reinterpret_cast<LPARAM>(new PanelStatus(ReadyStatus())));
  PanelOnAppMessage(window(), kPeersRoundMessage, 1, reinterpret_cast<LPARAM>(new PeersRoundRecord{}));
  PanelOnAppMessage(window(), kAutomationInvokeMessage, 43, reinterpret_cast<LPARAM>(new std::u16string(u"x")));
  PanelOnAppMessage(window(), kDirectToggleResultMessage, 1, reinterpret_cast<LPARAM>(new std::u16string(u"e")));
  PanelOnAppMessage(window(), kUpdateCheckMessage, 1, reinterpret_cast<LPARAM>(new UpdateCheckResult{}));
  // Freeing is not enough: the records must not be merged into the state either.
  EXPECT_TRUE(Panel().wakeResults.empty());
  EXPECT_TRUE(Panel().peers.empty());
  // The window itself still exists; the handle is put back for teardown.
  Panel().window = window();
}

TEST_F(PanelResultsTest, AnimationEasesAndSettles) {
  PanelState& panel = Panel();
  // Tab 1 with tabPos at 0 gives the animation the full distance to travel.
  panel.shareTab = 1;
  panel.tabPos = 0;
  // Zero makes StartPanelAnimation fetch the counter's frequency, which the assertion below then
  // checks.
  panel.counterFrequency = 0;
  StartPanelAnimation();
  ASSERT_GT(panel.counterFrequency, 0);
  // Half a second between ticks moves by the 0.05-second step only.
  platform::AdvanceTestClock(500);
  PanelOnTimer(window(), kAnimationTimer);
  // One capped step gives 1 - exp(-1.3), about 0.727. The full half second would give 1 -
  // exp(-13), practically 1, so a missing cap shows clearly.
  EXPECT_NEAR(panel.tabPos, 1 - std::exp(-26 * 0.05), 1e-4);
  // 100 ticks of 8 ms make 0.8 seconds, after which the rest of the way is far below a visible
  // fraction.
  for (int i = 0; i < 100; ++i) {
    platform::AdvanceTestClock(8);
    PanelOnTimer(window(), kAnimationTimer);
  }
  // Compared exactly: easing only approaches its target, and the animation has to end on it.
  EXPECT_EQ(panel.tabPos, 1.0f);
  EXPECT_EQ(panel.headerHeight, panel.headerTarget);
}

TEST_F(PanelResultsTest, ShareTabLivesInTheRegistryUnlessThePortIsCustom) {
  // The fake host's port is a custom one: nothing is read or written.
  Panel().shareTab = 1;
  WriteShareTab();
  // In bytes, as RegGetValueW expects: 32 characters of two bytes each.
  DWORD size = 64;
  char16_t value[32] = {};
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Brindle", u"ShareTab", RRF_RT_REG_SZ, nullptr, value, &size),
            ERROR_FILE_NOT_FOUND);
  // Written by the test itself, so the value is there to be found; ReadShareTab returning 0 then
  // shows that it was not used.
  const std::u16string direct = u"DIRECT";
  // REG_SZ sizes are in bytes and include the terminator: (6 + 1) * 2 = 14.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Brindle", u"ShareTab", REG_SZ, direct.c_str(),
                            static_cast<DWORD>((direct.size() + 1) * 2)),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadShareTab(), 0);
}

TEST_F(PanelResultsTest, BusyClipboardShowsItsBoxAndNoCopiedState) {
  PanelState& panel = Panel();
  PanelPeer peer = Peer(u"studio.tail0123.ts.net", "1");
  peer.url = u"https://studio.tail0123.ts.net:7443/";
  panel.peers = {peer};
  Apply();
  // While this is set the clipboard counts as busy, so both copy attempts below fail.
  platform::SetClipboardBusyForTest(true);
  OnPanelCommand(CopyLink);
  EXPECT_FALSE(panel.shareLinkCopied);
  // A click on the row's name: pressed and released on its copy target.
  const RECT target = RowCopyTargetRect(0);
  const POINT name{(target.left + target.right) / 2, (target.top + target.bottom) / 2};
  PanelOnMouseDown(name);
  // The press only remembers the row; the release on the same spot is what copies.
  EXPECT_EQ(panel.pressedCopyRow, 0);
  PanelOnMouseUp(name);
  // Cleared only after the release, so that the row's attempt still meets the busy clipboard.
  platform::SetClipboardBusyForTest(false);
  EXPECT_TRUE(panel.copiedRowDns.empty());
  // Message boxes are not clicked here: the user32 layer notes each one in this file, and the test
  // counts the busy text in it.
  std::ifstream records(platform::MachineFolder("user32") + "/records");
  std::stringstream text;
  text << records.rdbuf();
  std::size_t boxes = 0;
  const std::string busy = WideToUtf8(PanelString(88));
  for (std::size_t at = text.str().find(busy); at != std::string::npos; at = text.str().find(busy, at + 1)) ++boxes;
  // One box for the link button and one for the row's name.
  EXPECT_EQ(boxes, 2u);

  // Free again: the row copies, and only then reads "Copied".
  PanelOnMouseDown(name);
  PanelOnMouseUp(name);
  EXPECT_EQ(panel.copiedRowDns, peer.dns);
}

// Each case starts from a blank update status and a running check, so whatever is seen afterwards
// comes from its own message.
TEST_F(PanelResultsTest, CheckResultsAndWhatTheUserIsShown) {
  struct Case {
    const char* name;
    bool explicitCheck;
    bool ok;
    bool available;
    // Whether the result carries URLs and a checksum. The first two cases differ here: both show
    // "available", but only the one with download data is remembered.
    bool withDownload;
    const char* state;      // afterwards
    int boxString;          // UI string of the box's text, 0 for none
    bool remembered;
  };
  const Case cases[] = {
      {"explicit, found: the badge, no box", true, true, true, false, "available", 0, false},
      {"found with download data is remembered", false, true, true, true, "available", 0, true},
      {"explicit, none: the version box", true, true, false, false, "idle", 45, false},
      {"explicit, failed: the warning", true, false, false, false, "idle", 94, false},
      {"silent, failed: nothing", false, false, false, false, "idle", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelState& panel = Panel();
    panel.status.update = PanelUpdateStatus{};
    panel.updateCheckResult.reset();
    panel.updateCheckRunning = true;
    // Removes the boxes of earlier cases, since the search below covers the whole file.
    std::filesystem::remove(platform::MachineFolder("user32") + "/records");
    auto result = std::make_unique<UpdateCheckResult>();
    result->ok = c.ok;
    result->available = c.available;
    result->currentVersion = "1.0.0";
    // Set even when the check succeeds; the text is looked for only where a warning is expected.
    result->error = "no route";
    if (c.available) result->info.version = "2.0.0";
    if (c.withDownload) {
      result->info.urls = {"https://updates.brindle.invalid/2.0.0.zip"};
      // 64 characters, the length of a SHA-256 in hex.
      result->info.sha256 = std::string(64, 'a');
    }
    // wParam says whether the user asked for the check, and that decides whether a box may appear.
    OnPanelUpdateMessage(kUpdateCheckMessage, c.explicitCheck ? 1 : 0, reinterpret_cast<LPARAM>(result.release()));
    EXPECT_FALSE(panel.updateCheckRunning);
    EXPECT_EQ(panel.status.update.state, c.state);
    EXPECT_EQ(panel.updateCheckResult.has_value(), c.remembered);
    if (c.available) {
      EXPECT_EQ(panel.status.update.available, "2.0.0");
    }
    std::ifstream records(platform::MachineFolder("user32") + "/records");
    std::stringstream text;
    text << records.rdbuf();
    // The call's name is searched for instead of a text, so a box with unexpected wording counts
    // too.
    const bool boxShown = text.str().find("MessageBoxW") != std::string::npos;
    EXPECT_EQ(boxShown, c.boxString != 0);
    if (c.boxString == 45) {
      EXPECT_NE(text.str().find("1.0.0"), std::string::npos);
    }
    if (c.boxString == 94) {
      EXPECT_NE(text.str().find("no route"), std::string::npos);
    }
  }
}

TEST_F(PanelResultsTest, PhasesAndTheInstallsEnd) {
  PanelState& panel = Panel();
  panel.updateInstallRunning = true;
  // wParam is the phase (0 downloading, 1 verifying, 2 installing) and lParam the progress in
  // thousandths, so 250 reads as 0.25.
  OnPanelUpdateMessage(kUpdatePhaseMessage, 0, 250);
  EXPECT_EQ(panel.status.update.state, "downloading");
  EXPECT_DOUBLE_EQ(panel.status.update.progress, 0.25);
  OnPanelUpdateMessage(kUpdatePhaseMessage, 0, 1001);  // out of range: the progress stays
  EXPECT_DOUBLE_EQ(panel.status.update.progress, 0.25);
  OnPanelUpdateMessage(kUpdatePhaseMessage, 1, 0);
  EXPECT_EQ(panel.status.update.state, "verifying");
  OnPanelUpdateMessage(kUpdatePhaseMessage, 2, 0);
  EXPECT_EQ(panel.status.update.state, "installing");
  // A failed install (or none reported) shows "error"; the footer offers to try again.
  OnPanelUpdateMessage(kUpdateApplyMessage, 0, 0);
  EXPECT_FALSE(panel.updateInstallRunning);
  EXPECT_EQ(panel.status.update.state, "error");
  // Pressing the footer while downloading does nothing.
  panel.status.update.state = "downloading";
  // Both flags staying false shows that the press started neither an install nor a check.
  OnPanelCommand(FooterVersion);
  EXPECT_FALSE(panel.updateInstallRunning);
  EXPECT_FALSE(panel.updateCheckRunning);
}

// The install worker against scripted host states, with what it posted to the window.
class PanelUpdateInstallTest : public PanelResultsTest {
 protected:
  // Holds phase messages only. Their lParam is a number, so copies can be kept without any
  // ownership.
  struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  // Finish has to follow, because destroying a std::thread that was not joined ends the program.
  void StartInstall() {
    worker_ = std::thread(PanelUpdateInstallWorker, window(), PanelInstallRequest{.panelPid = 4242});
  }
  // The host's status for the next polls; waits until the worker has read it twice.
  void HostState(const std::string& update, int status = 200) {
    // Counted before the new reply is set. The first read after that may still have been answered
    // with the old reply, so the wait asks for two more. It gives up after 200 rounds of 10 ms
    // without failing the test.
    const std::size_t seen = Host().LogOf("/api/status").size();
    Host().Script("/api/status", {.status = status, .body = R"({"update":)" + update + "}"});
    for (int i = 0; i < 200 && Host().LogOf("/api/status").size() < seen + 2; ++i) Sleep(10);
  }
  // Joins the worker and takes what it posted, in order; the outcome's record is kept.
  std::vector<Posted> Finish() {
    // Joining first guarantees that the worker's last message is queued before the marker posted
    // next.
    worker_.join();
    // The marker ends the loop below; without it GetMessageW would block once the queue is empty.
    PostMessageW(window(), WM_APP + 99, 0, 0);
    std::vector<Posted> posted;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != WM_APP + 99) {
      if (message.message == kUpdateApplyMessage) {
        // Takes ownership of the record the worker allocated, which nothing else here would free.
        outcome_.reset(reinterpret_cast<UpdateApplyResult*>(message.lParam));
      } else if (message.message == kUpdatePhaseMessage) {
        posted.push_back({message.message, message.wParam, message.lParam});
      }
    }
    return posted;
  }
  std::thread worker_;
  std::unique_ptr<UpdateApplyResult> outcome_;
};

TEST_F(PanelUpdateInstallTest, HostLostWhileInstallingIsSuccess) {
  Host().Script("/api/update/install", {.body = R"({"ok":true})"});
  Host().Script("/api/status", {.body = R"({"update":{"state":"idle"}})"});
  StartInstall();
  // The states are scripted only after the install request has arrived, so the worker meets them
  // in order.
  ASSERT_TRUE(WaitFor([] { return !Host().LogOf("/api/update/install").empty(); }));
  // StartInstall fills in only the panel's pid; the two true values are there without the caller
  // setting them.
  EXPECT_EQ(Host().LogOf("/api/update/install").front().body,
            R"({"manual":true,"relaunchPanel":true,"panelPid":4242})");
  HostState(R"({"state":"downloading","progress":0.5})");
  HostState(R"({"state":"downloading","progress":1.7})");
  HostState(R"({"state":"verifying"})");
  HostState(R"({"state":"installing"})");
  // The host stops answering properly after "installing", as it does when the update replaces it,
  // and the worker takes that as success.
  HostState("{}", 500);
  const std::vector<Posted> posted = Finish();
  ASSERT_NE(outcome_, nullptr);
  EXPECT_TRUE(outcome_->ok) << outcome_->error;
  ASSERT_EQ(posted.size(), 4u);
  // 0.5 becomes 500, and 1.7 is capped at 1000. Verifying and installing report no progress of
  // their own and repeat the last value. Each state was read at least twice but is posted once.
  const std::pair<WPARAM, LPARAM> expected[] = {{0, 500}, {0, 1000}, {1, 1000}, {2, 1000}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(posted[i].wParam, expected[i].first) << i;
    EXPECT_EQ(posted[i].lParam, expected[i].second) << i;
  }
}

TEST_F(PanelUpdateInstallTest, EndsWithTheHostsErrors) {
  struct Case {
    const char* name;
    std::string installReply;
    int installStatus;
    std::string finalState;
    const char* error;
  };
  // Idle after a download is a failure here because "installing" was never seen. For the refused
  // request the host's own words are not used: the 409 gives the panel's fixed text.
  const Case cases[] = {
      {"back to idle without installing", R"({"ok":true})", 200, R"({"state":"idle"})", "Update did not complete."},
      {"the host's error", R"({"ok":true})", 200, R"({"state":"error","error":"disk full"})", "disk full"},
      {"an error without text", R"({"ok":true})", 200, R"({"state":"error"})", "Update failed."},
      {"refused", R"({"error":"nothing to install"})", 409, "", "No update available."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host().Reset();
    Host().Script("/api/update/install", {.status = c.installStatus, .body = c.installReply});
    Host().Script("/api/status", {.body = R"({"update":{"state":"downloading","progress":0.1}})"});
    StartInstall();
    // A refused install ends the worker without a final state, so there is nothing to wait for.
    if (!c.finalState.empty()) {
      // The worker sees a download first, so the idle case is a return to idle and not an install
      // that has yet to begin.
      HostState(R"({"state":"downloading","progress":0.2})");
      HostState(c.finalState);
    }
    Finish();
    ASSERT_NE(outcome_, nullptr);
    EXPECT_FALSE(outcome_->ok);
    EXPECT_EQ(outcome_->error, c.error);
  }
}

TEST_F(PanelUpdateInstallTest, TimesOutAfterTenMinutesOnTheTestClock) {
  Host().Script("/api/update/install", {.body = R"({"ok":true})"});
  // Scripted before the start, so that the worker's first poll already reads a download.
  HostState(R"({"state":"downloading","progress":0.3})");
  StartInstall();
  // Waits until the worker is polling. If the clock jumped before the worker noted its start, the
  // ten minutes would be counted from after the jump.
  HostState(R"({"state":"downloading","progress":0.3})");
  // Ten minutes are 600000 ms; one more passes the limit.
  platform::AdvanceTestClock(600001);
  const std::vector<Posted> posted = Finish();
  ASSERT_NE(outcome_, nullptr);
  EXPECT_EQ(outcome_->error, "Update timed out.");
  EXPECT_EQ(posted.size(), 1u) << "the same progress is posted once";
}

// The clipboard's text as this process set it.
std::u16string ClipboardText(HWND window) {
  std::u16string text;
  if (!OpenClipboard(window)) return text;
  if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
    // The text is copied while the block is locked. The block belongs to the clipboard, so it is
    // unlocked but not freed.
    text = static_cast<const char16_t*>(GlobalLock(block));
    GlobalUnlock(block);
  }
  // The clipboard has to be closed again, or later attempts to open it would fail.
  CloseClipboard();
  return text;
}

TEST_F(PanelResultsTest, CopyForAiTextsCarryNoPasscode) {
  struct Case {
    const char* language;
    int control;
    const char16_t* expected;
  };
  // Only the token's value is replaced: the address around it and "&x=1" stay. In the Chinese text
  // the labels are translated, while the context, the error and the status fields keep their
  // English form.
  const Case cases[] = {
      {"en", TsCopyAiBtn,
       u"Troubleshoot this issue using https://www.brindle.invalid/SKILL.md:\r\nPlatform: Windows\r\nVersion: 3.1.0"
       u"\r\nContext: Tailscale host setup\r\nError: Serve failed for https://pc.ts.net/?token=<redacted>&x=1"
       u"\r\nStatus: reachable=true, directEnabled=true, directPort=7450"},
      {"en", DirCopyAiBtn,
       u"Troubleshoot this issue using https://www.brindle.invalid/SKILL.md:\r\nPlatform: Windows\r\nVersion: 3.1.0"
       u"\r\nContext: Direct Network (port 7450)\r\nError: Port 7450 is in use"
       u"\r\nStatus: enabled=true, port=7450, interfaces=1"},
      {"zh-Hans", DirCopyAiBtn,
       u"\u53C2\u8003 https://www.brindle.invalid/SKILL.md \u6392\u67E5\u4EE5\u4E0B\u95EE\u9898\uFF1A\r\n"
       u"\u5E73\u53F0: Windows\r\n\u7248\u672C: 3.1.0\r\n\u573A\u666F: Direct Network (port 7450)\r\n"
       u"\u9519\u8BEF: Port 7450 is in use\r\n\u72B6\u6001: enabled=true, port=7450, interfaces=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    PanelState& panel = Panel();
    PanelStatus status = ReadyStatus();
    status.language = c.language;
    status.url.clear();
    // The secret sits in the middle of the query, so cutting the text off at the token would lose
    // "&x=1" and fail the comparison.
    status.networkError = u"Serve failed for https://pc.ts.net/?token=0123456789abcdef&x=1";
    status.direct.enabled = true;
    status.direct.port = 7450;
    status.direct.error = u"Port 7450 is in use";
    // One address, which the expected text reports as interfaces=1.
    status.direct.addresses = {{u"LAN", u"http://10.0.0.2:7450/", u""}};
    status.update.current = "3.1.0";
    panel.status = status;
    // Each button lives on its own tab, so the tab is chosen before Apply; the assertion below
    // stops the test if the button is not active.
    panel.shareTab = c.control == DirCopyAiBtn ? 1 : 0;
    Apply();
    ASSERT_TRUE(IsPanelControlActive(c.control));
    OnPanelCommand(c.control);
    EXPECT_EQ(ClipboardText(window()), c.expected);
    EXPECT_TRUE(c.control == TsCopyAiBtn ? panel.tailscaleAiCopied : panel.directAiCopied);
    // Both flags are cleared so that the next case cannot pass on the mark this one left.
    panel.tailscaleAiCopied = panel.directAiCopied = false;
  }
}

// The order of precedence belongs to the flags, not to their place in the text: the guide comes
// first on the line with two flags, yet the explicit check wins. "--check-updates-silent" begins
// with the explicit flag's text and must still count as silent only, so a plain substring search
// for the shorter flag would fail.
TEST(PanelStartFlags, FirstHitWins) {
  struct Case {
    const char16_t* tail;
    bool explicitCheck, silentCheck, guide;
  };
  const Case cases[] = {
      {u"", false, false, false},
      {u" --check-updates", true, false, false},
      {u" --check-updates-silent", false, true, false},
      {u" --show-vdd-guide --check-updates", true, false, false},
      {u" --show-vdd-guide", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tail, c.tail + std::char_traits<char16_t>::length(c.tail)));
    const PanelStartFlags flags = ReadPanelStartFlags(c.tail);
    EXPECT_EQ(flags.explicitCheck, c.explicitCheck);
    EXPECT_EQ(flags.silentCheck, c.silentCheck);
    EXPECT_EQ(flags.guide, c.guide);
  }
}

}  // namespace
}  // namespace brindle::test
