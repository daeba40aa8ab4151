#include "host/host_maintenance.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace brindle {
namespace {

// Records which rows ran at which tick; the scripted answers stand for the host's state.
class FakeActions final : public MaintenanceActions {
 public:
  bool SessionsEmpty() override { return Record("idle"), !hasSessions; }
  bool PollSessions() override { return Record("poll"), !hasSessions; }
  bool RestoreDisplayModes() override {
    Record("restore");
    if (onRestore) onRestore(*this);
    return restoreSucceeds;
  }
  void WithIdleState(const IdleState& body) override { body(displayModesDirty, idleSince); }
  bool HevcProbeSucceeded() override { return hevcWorks; }
  void ProbeHevc() override { Record("probe"); }
  std::chrono::steady_clock::time_point Now() override { return now; }
  void SetKeepAwake(bool awake) override { Record(awake ? "awake" : "sleep"); }
  bool DirectFailed() override { return directFailed; }
  void RetryDirect() override { Record("retry"); }
  void PruneAuthAttempts() override { Record("prune"); }
  bool TailnetHostKnown() override { return tailnetHostKnown; }
  void RefreshTailnet() override { Record("refresh"); }
  void StartUpdateCheck() override { Record("update-check"); }
  void MaybeCheckForUpdate() override { Record("maybe-update"); }
  void ResetClipboardBaseline() override { Record("clipboard-baseline"); }
  void PollClipboard() override { Record("clipboard-poll"); }

  std::vector<std::uint64_t> TicksOf(const std::string& row) const {
    auto it = calls.find(row);
    return it == calls.end() ? std::vector<std::uint64_t>{} : it->second;
  }

  std::uint64_t tick = 0;
  bool hasSessions = false;
  bool restoreSucceeds = true;
  bool directFailed = false;
  bool tailnetHostKnown = false;
  bool hevcWorks = false;
  bool displayModesDirty = true;
  std::optional<std::chrono::steady_clock::time_point> idleSince;
  std::function<void(FakeActions&)> onRestore;  // what happens elsewhere while modes are restored
  std::chrono::steady_clock::time_point now{};
  std::map<std::string, std::vector<std::uint64_t>> calls;

 private:
  void Record(const std::string& row) { calls[row].push_back(tick); }
};

// Drives ticks first..last, 200 ms of fake time apart.
void Drive(FakeActions& actions, MaintenanceTickState& state, std::uint64_t first, std::uint64_t last) {
  for (std::uint64_t n = first; n <= last; ++n) {
    actions.tick = n;
    actions.now += kMaintenanceTick;
    RunMaintenanceTick(actions, n, state);
  }
}

std::vector<std::uint64_t> Multiples(std::uint64_t step, std::uint64_t last) {
  std::vector<std::uint64_t> ticks;
  for (std::uint64_t n = step; n <= last; n += step) ticks.push_back(n);
  return ticks;
}

TEST(MaintenanceTickTest, ScheduleOfTheRows) {
  struct Case {
    const char* name;
    bool directFailed;
    bool hostKnown;
    const char* row;
    std::vector<std::uint64_t> ticks;
  } cases[] = {
      {"sessions polled every 5th tick", false, false, "poll", Multiples(5, 200)},
      {"pruning every 100th tick", false, false, "prune", {100, 200}},
      {"refresh every 40th while no tailnet host", false, false, "refresh", Multiples(40, 200)},
      {"refresh every 100th once a host is known", false, true, "refresh", {100, 200}},
      {"retry every 10th while Direct failed", true, false, "retry", Multiples(10, 200)},
      {"no retry while Direct runs", false, false, "retry", {}},
      {"keep-awake untouched while idle", false, false, "awake", {}},
      {"the H.265 probe at 15 s", false, false, "probe", {75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeActions actions;
    actions.directFailed = c.directFailed;
    actions.tailnetHostKnown = c.hostKnown;
    MaintenanceTickState state;
    Drive(actions, state, 1, 200);
    EXPECT_EQ(actions.TicksOf(c.row), c.ticks);
  }
  FakeActions actions;
  MaintenanceTickState state;
  Drive(actions, state, 1, 10);
  EXPECT_EQ(actions.TicksOf("idle"), (std::vector<std::uint64_t>{1, 2, 3, 4, 6, 7, 8, 9}));
}

TEST(MaintenanceTickTest, UpdateChecksTenSecondsAfterStartThenEverySixHours) {
  FakeActions actions;
  MaintenanceTickState state;
  Drive(actions, state, 1, 2 * 108000 + 10);
  EXPECT_EQ(actions.TicksOf("update-check"), (std::vector<std::uint64_t>{50, 108000, 216000}));
  EXPECT_EQ(actions.TicksOf("maybe-update"), std::vector<std::uint64_t>{});  // no session ever came
}

TEST(MaintenanceTickTest, KeepAwakeFollowsTheSessions) {
  FakeActions actions;
  MaintenanceTickState state;
  Drive(actions, state, 1, 3);
  actions.hasSessions = true;
  Drive(actions, state, 4, 8);
  actions.hasSessions = false;
  Drive(actions, state, 9, 12);
  EXPECT_EQ(actions.TicksOf("awake"), std::vector<std::uint64_t>{4});
  EXPECT_EQ(actions.TicksOf("sleep"), std::vector<std::uint64_t>{9});
  EXPECT_EQ(actions.TicksOf("maybe-update"), std::vector<std::uint64_t>{4});  // when sessions appear
  EXPECT_FALSE(state.keepAwake);
}

TEST(MaintenanceTickTest, ClipboardPolledOnEvenTicksWhileSessionsRun) {
  FakeActions actions;
  MaintenanceTickState state;
  Drive(actions, state, 1, 3);
  actions.hasSessions = true;
  Drive(actions, state, 4, 9);
  actions.hasSessions = false;
  Drive(actions, state, 10, 14);
  actions.hasSessions = true;
  Drive(actions, state, 15, 16);
  // The baseline is taken once each time sessions begin, before the first poll.
  EXPECT_EQ(actions.TicksOf("clipboard-baseline"), (std::vector<std::uint64_t>{4, 15}));
  EXPECT_EQ(actions.TicksOf("clipboard-poll"), (std::vector<std::uint64_t>{4, 6, 8, 16}));
}

TEST(MaintenanceTickTest, DisplayModesRestoredThreeSecondsAfterIdle) {
  FakeActions actions;
  MaintenanceTickState state;  // dirty at start
  actions.restoreSucceeds = false;
  Drive(actions, state, 1, 5);  // idleSince set at tick 5
  Drive(actions, state, 6, 19);
  EXPECT_TRUE(actions.TicksOf("restore").empty());
  Drive(actions, state, 20, 20);  // 3 s after tick 5
  EXPECT_EQ(actions.TicksOf("restore"), std::vector<std::uint64_t>{20});
  EXPECT_TRUE(actions.displayModesDirty);  // it failed: tried again 3 s later
  actions.restoreSucceeds = true;
  Drive(actions, state, 21, 60);
  EXPECT_EQ(actions.TicksOf("restore"), (std::vector<std::uint64_t>{20, 35}));
  EXPECT_FALSE(actions.displayModesDirty);
}

TEST(MaintenanceTickTest, NoProbeOnceH265Works) {
  FakeActions actions;
  actions.hevcWorks = true;
  MaintenanceTickState state;
  Drive(actions, state, 1, 100);
  EXPECT_TRUE(actions.TicksOf("probe").empty());
}

TEST(MaintenanceTickTest, ASessionStartingDuringTheRestoreKeepsTheIdleMarkerClear) {
  FakeActions actions;
  actions.restoreSucceeds = false;
  actions.onRestore = [](FakeActions& self) { self.idleSince.reset(); };  // an offer inserts its session
  MaintenanceTickState state;
  Drive(actions, state, 1, 20);
  EXPECT_EQ(actions.TicksOf("restore"), std::vector<std::uint64_t>{20});
  EXPECT_FALSE(actions.idleSince.has_value());
}

}  // namespace
}  // namespace brindle
