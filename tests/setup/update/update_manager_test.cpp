// The update manager with a fake manifest check, install step and clock: when checks start, what
// the listener hears (and that it may call back in), the install's states, late progress, and a
// manager dropped while its check is blocked.
#include "setup/update/update_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace brindle {
namespace {

constexpr std::uint64_t kMinuteMs = 60'000;

// The address is never fetched, because the fixture replaces the install step. The digest only has
// the right length.
UpdateCheckResult Available(const std::string& version) {
  UpdateCheckResult result;
  result.ok = result.available = true;
  result.currentVersion = "1.0.0";
  result.info = {version, "notes", {"https://a.invalid/p.zip"}, std::string(64, 'a'), false};
  return result;
}

// ok without available means the check worked and found nothing, which moves the manager to idle.
// A failed check has ok false and leaves the state alone.
UpdateCheckResult NothingNewer() {
  UpdateCheckResult result;
  result.ok = true;
  result.currentVersion = "1.0.0";
  return result;
}

// Stands in for everything the manager calls: the test sets the clock, the answer of a check and
// the install step, then reads the recorded statuses. Worker threads use these members, so the
// fixture must outlive them.
struct Fixture {
  // Starts at 10 minutes, less than the 30 minute interval, so a first check that runs at once
  // shows that "never checked" is not treated as a check at time 0.
  std::atomic<std::uint64_t> now{10 * kMinuteMs};
  std::atomic<int> checks{0};
  // Not guarded by a lock: change it only when no check is running, which is why the tests call
  // Wait first.
  UpdateCheckResult next = Available("2.0.0");
  std::shared_future<void> checkGate;  // When set, checks wait for it.
  std::function<UpdateApplyResult(const UpdatePhaseCallback&, const UpdateProgressCallback&)> apply;
  std::vector<UpdateStatus> heard;
  std::mutex heardMutex;
  std::shared_ptr<UpdateManager> manager;

  Fixture() {
    UpdateManagerServices services;
    services.currentVersion = "1.0.0";
    services.tickCountMs = [this] { return now.load(); };
    services.check = [this](const std::string&, bool, const std::string&) {
      // Counted before the gate, so a test can see that a check has begun while it is still
      // blocked.
      ++checks;
      if (checkGate.valid()) checkGate.wait();
      return next;
    };
    services.apply = [this](const UpdateInfo&, bool, int, const UpdatePhaseCallback& phase,
                            const UpdateProgressCallback& progress) {
      return apply ? apply(phase, progress) : UpdateApplyResult{true, ""};
    };
    manager = CreateUpdateManager(std::move(services));
    // Captures the fixture pointer and not the shared pointer. A listener that owned its manager
    // would keep it alive, and the test of the dropped manager could not see it expire.
    SetUpdateListener(manager, [this](const UpdateStatus& status) {
      // A listener may call back into the manager: it is called outside the lock.
      const UpdateStatus again = GetUpdateStatus(manager);
      std::lock_guard guard(heardMutex);
      heard.push_back(status);
      EXPECT_EQ(again.state, status.state);
    });
  }
  std::vector<UpdateState> States() {
    std::lock_guard guard(heardMutex);
    std::vector<UpdateState> states;
    for (const auto& status : heard) states.push_back(status.state);
    return states;
  }
  // Needs the manager, so it cannot be used once the pointer has been moved away.
  void Wait() { WaitForUpdateThreads(manager->threads); }
};

TEST(UpdateManagerTest, BackgroundChecksStartOnceAndNotifyOnlyOnChange) {
  Fixture f;
  std::promise<void> open;
  // Holds the first check open while the second start arrives. Otherwise the first could finish
  // early and the second would rightly count as a new check.
  f.checkGate = open.get_future().share();
  StartUpdateCheck(f.manager, "en", "");
  StartUpdateCheck(f.manager, "en", "");
  open.set_value();
  f.Wait();
  EXPECT_EQ(f.checks, 1);
  EXPECT_EQ(f.States(), std::vector<UpdateState>{kUpdateAvailable});
  EXPECT_EQ(GetUpdateStatus(f.manager).availableVersion, "2.0.0");

  StartUpdateCheck(f.manager, "en", "");  // The same answer again: nobody is told.
  f.Wait();
  EXPECT_EQ(f.States().size(), 1u);

  f.next = UpdateCheckResult{};  // A failed check changes nothing.
  f.next.error = "HTTP 500";
  EXPECT_EQ(CheckForUpdateNow(f.manager, "en", true, "").error, "HTTP 500");
  EXPECT_EQ(GetUpdateStatus(f.manager).state, kUpdateAvailable);

  f.next = NothingNewer();
  CheckForUpdateNow(f.manager, "en", true, "");
  EXPECT_EQ(f.States(), (std::vector<UpdateState>{kUpdateAvailable, kUpdateIdle}));
  EXPECT_EQ(GetUpdateStatus(f.manager).availableVersion, "");
  CheckForUpdateNow(f.manager, "en", true, "");
  EXPECT_EQ(f.States().size(), 2u) << "idle to idle is no change";
}

TEST(UpdateManagerTest, MaybeCheckWaitsThirtyMinutesAfterAnyCheckStart) {
  Fixture f;
  f.next = NothingNewer();
  MaybeCheckForUpdate(f.manager, "en", "");
  f.Wait();
  EXPECT_EQ(f.checks, 1) << "never checked: checks at once";
  f.now += 29 * kMinuteMs;
  MaybeCheckForUpdate(f.manager, "en", "");
  f.Wait();
  EXPECT_EQ(f.checks, 1);
  // 29 + 2 = 31 minutes since the first check started, so the interval has passed.
  f.now += 2 * kMinuteMs;
  MaybeCheckForUpdate(f.manager, "en", "");
  f.Wait();
  EXPECT_EQ(f.checks, 2);
  CheckForUpdateNow(f.manager, "en", true, "");  // An immediate check counts too.
  f.now += 29 * kMinuteMs;
  MaybeCheckForUpdate(f.manager, "en", "");
  f.Wait();
  EXPECT_EQ(f.checks, 3);
}

TEST(UpdateManagerTest, InstallReportsEachPhaseAndIgnoresLateProgress) {
  Fixture f;
  // With no pending update and an empty language the call returns false and does not check by
  // itself.
  EXPECT_FALSE(ApplyUpdateNow(f.manager, false, 0, "")) << "nothing pending, no language";
  EXPECT_EQ(f.checks, 0);

  // Holds the install in the verifying phase, so that the calls made below meet a busy manager
  // every time.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  f.apply = [&](const UpdatePhaseCallback& phase, const UpdateProgressCallback& progress) {
    phase(0);
    progress(0.5);
    progress(7.0);  // Clamped to 1.
    phase(1);
    progress(0.25);  // Late: ignored.
    released.wait();
    phase(2);
    return UpdateApplyResult{true, ""};
  };
  EXPECT_TRUE(ApplyUpdateNow(f.manager, true, 42, "de")) << "a forced check finds the update";
  EXPECT_EQ(f.checks, 1);
  EXPECT_TRUE(ApplyUpdateNow(f.manager, false, 0, "")) << "already busy";
  StartUpdateCheck(f.manager, "en", "");  // No check while busy.
  release.set_value();
  f.Wait();
  EXPECT_EQ(f.checks, 1);
  // Six notifications: one from ApplyUpdateNow itself, then phase 0, 0.5, 7.0 capped to 1, phase 1
  // and phase 2. The late 0.25 adds none, and the update found by the forced check is not
  // announced as available.
  EXPECT_EQ(f.States(), (std::vector<UpdateState>{kUpdateDownloading, kUpdateDownloading, kUpdateDownloading,
                                                  kUpdateDownloading, kUpdateVerifying, kUpdateInstalling}));
  std::vector<double> progress;
  for (const auto& status : f.heard) progress.push_back(status.progress);
  EXPECT_EQ(progress, (std::vector<double>{0, 0, 0.5, 1, 1, 1}));
  EXPECT_EQ(GetUpdateStatus(f.manager).state, kUpdateInstalling);
}

TEST(UpdateManagerTest, FailedInstallEndsInErrorAndCanBeRetried) {
  Fixture f;
  // Leaves an update pending, so the installs below start without a language and without another
  // check.
  CheckForUpdateNow(f.manager, "en", false, "");
  f.apply = [](const UpdatePhaseCallback& phase, const UpdateProgressCallback&) {
    phase(0);
    // An empty error text is replaced by a general one, so the error state still has something to
    // show.
    return UpdateApplyResult{false, ""};
  };
  ASSERT_TRUE(ApplyUpdateNow(f.manager, false, 0, ""));
  f.Wait();
  UpdateStatus status = GetUpdateStatus(f.manager);
  EXPECT_EQ(status.state, kUpdateError);
  EXPECT_EQ(status.error, "Update failed.");
  f.apply = [](const UpdatePhaseCallback&, const UpdateProgressCallback&) {
    return UpdateApplyResult{false, "SHA-256 verification failed"};
  };
  ASSERT_TRUE(ApplyUpdateNow(f.manager, false, 0, "")) << "the pending update stays after an error";
  f.Wait();
  EXPECT_EQ(GetUpdateStatus(f.manager).error, "SHA-256 verification failed");
}

TEST(UpdateManagerTest, DroppedManagerLetsItsBlockedCheckEndQuietly) {
  auto f = std::make_unique<Fixture>();
  std::promise<void> open;
  f->checkGate = open.get_future().share();
  StartUpdateCheck(f->manager, "en", "");
  while (f->checks == 0) std::this_thread::yield();
  // Taken before the manager goes, because the test still has to wait for its threads afterwards.
  const auto threads = f->manager->threads;
  std::weak_ptr<UpdateManager> weak = f->manager;
  ClearUpdateListener(std::move(f->manager));
  // The check is still blocked at this point, so its thread must not own the manager. Opening the
  // gate earlier would let the thread end first and prove nothing.
  EXPECT_TRUE(weak.expired());
  open.set_value();
  // The check reads the fixture after the gate opens, so the thread has to finish before f is
  // destroyed. Its result then reaches no listener.
  WaitForUpdateThreads(threads);
  EXPECT_TRUE(f->States().empty());
}

}  // namespace
}  // namespace brindle
