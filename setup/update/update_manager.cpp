/*
 * Carries an update from check to install. A successful check stores the pending update and makes
 * the state available; ApplyUpdateNow then starts a worker whose phases move the state through
 * downloading, verifying and installing, or to error. Fields are changed under the manager's
 * mutex, and NotifyAfterUnlock reports them once it is released. Workers turn their weak reference
 * into a strong one only for short steps, so a slow download does not keep the manager alive.
 * While an install is under way, check results are dropped and no second install starts.
 */
#include "setup/update/update_manager.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace brindle {
namespace {

// A new check is not started within 30 minutes of the last one's start.
constexpr std::uint64_t kRecheckIntervalMs = 1'800'000;
// Lets the listener show "installing" before the installer takes the program down.
constexpr auto kInstallingPause = std::chrono::milliseconds(150);

using Lock = std::unique_lock<std::mutex>;
using WeakManager = std::weak_ptr<UpdateManager>;

bool IsBusy(UpdateState state) {
  return state == kUpdateDownloading || state == kUpdateVerifying || state == kUpdateInstalling;
}

void NotifyUpdateListener(const UpdateListener& listener, const UpdateStatus& status) {
  if (listener) listener(status);
}

// Releases `lock` and tells the listener about the status as it stood.
void NotifyAfterUnlock(UpdateManager& manager, Lock& lock) {
  // Both copies are taken under the lock because another thread may change the originals once it
  // is released. The mutex is not recursive, so a listener calling GetUpdateStatus with the lock
  // still held would deadlock. Callers must not touch the status afterwards without locking again.
  const UpdateStatus status = manager.status;
  const UpdateListener listener = manager.listener;
  lock.unlock();
  NotifyUpdateListener(listener, status);
}

// Shared by the background and the immediate check; `lock` is held and released here.
void ApplyCheckResult(UpdateManager& manager, Lock& lock, const UpdateCheckResult& result) {
  // A failed check leaves the state as it was, so an update found earlier stays on offer.
  if (IsBusy(manager.status.state) || !result.ok) return;
  UpdateStatus& status = manager.status;
  bool changed = false;
  if (result.available) {
    // The same version with the same notes is no news for the listener, but the pending record is
    // still replaced below, since its mirrors or digest may differ.
    changed = !(status.state == kUpdateAvailable && status.availableVersion == result.info.version &&
                status.notes == result.info.notes);
    manager.pending = result.info;
    status.currentVersion = result.currentVersion;
    status.availableVersion = result.info.version;
    status.notes = result.info.notes;
    status.state = kUpdateAvailable;
    status.progress = 0;
    status.error.clear();
  } else if (status.state != kUpdateIdle) {
    // The offer is gone, so the pending update goes with it; otherwise ApplyUpdateNow could later
    // install something the manifest no longer lists. This also clears an earlier error.
    manager.pending.reset();
    status.availableVersion.clear();
    status.notes.clear();
    status.state = kUpdateIdle;
    status.progress = 0;
    status.error.clear();
    changed = true;
  }
  if (changed) NotifyAfterUnlock(manager, lock);
}

// Runs `body` on a detached thread counted in `threads`.
template <typename Body>
void StartCountedThread(const std::shared_ptr<UpdateThreadCount>& threads, Body body) {
  {
    std::lock_guard guard(threads->mutex);
    // Counted before the thread exists, so WaitForUpdateThreads cannot see zero between the start
    // call and the thread's first step. The thread shares ownership of the counter, which
    // therefore outlives the manager.
    ++threads->running;
  }
  std::thread([threads, body = std::move(body)]() mutable {
    body();
    std::lock_guard guard(threads->mutex);
    --threads->running;
    threads->changed.notify_all();
  }).detach();
}

void SetUpdateState(const WeakManager& weak, UpdateState state, double progress, const std::string& error) {
  // The strong reference is declared before the lock, so the mutex is released before the manager
  // can be destroyed, even when this thread holds the last reference.
  const auto manager = weak.lock();
  if (!manager) return;
  Lock lock(manager->mutex);
  manager->status.state = state;
  manager->status.progress = progress;
  manager->status.error = error;
  NotifyAfterUnlock(*manager, lock);
}

void SetUpdateProgress(const WeakManager& weak, double fraction) {
  const auto manager = weak.lock();
  if (!manager) return;
  Lock lock(manager->mutex);
  if (manager->status.state != kUpdateDownloading) return;  // A late report after the phase moved on.
  // Keeps the published value in range: a fraction of 1.2 becomes 1.0.
  manager->status.progress = std::clamp(fraction, 0.0, 1.0);
  NotifyAfterUnlock(*manager, lock);
}

void OnUpdatePhase(const WeakManager& weak, UpdatePhase phase) {
  switch (phase) {
    case 0:
      SetUpdateState(weak, kUpdateDownloading, 0, "");
      break;
    case 1:
      SetUpdateState(weak, kUpdateVerifying, 1, "");
      break;
    case 2:
      SetUpdateState(weak, kUpdateInstalling, 1, "");
      // The state is published first, then the apply thread sleeps inside the callback, which
      // holds back the step that follows it.
      std::this_thread::sleep_for(kInstallingPause);
      break;
    default:
      break;
  }
}

void RunUpdateCheck(const WeakManager& weak, const std::string& uiLanguage, const std::string& skipped) {
  std::function<UpdateCheckResult(const std::string&, bool, const std::string&)> check;
  // Copies the function out and drops the strong reference at once, so the manager can be
  // destroyed while the check waits on the network.
  if (const auto manager = weak.lock()) check = manager->services.check;
  if (!check) return;
  const UpdateCheckResult result = check(uiLanguage, false, skipped);
  const auto manager = weak.lock();
  if (!manager) return;
  Lock lock(manager->mutex);
  // Cleared before the result is applied, because ApplyCheckResult may release the lock, and
  // cleared for failed checks too, so that a later one can start.
  manager->checking = false;
  ApplyCheckResult(*manager, lock, result);
}

void RunUpdateApply(const WeakManager& weak, const UpdateInfo& info, bool relaunchPanel, int panelPid) {
  UpdateApplier apply;
  if (const auto manager = weak.lock()) apply = manager->services.apply;
  if (!apply) return;
  const UpdateApplyResult result = apply(
      info, relaunchPanel, panelPid, [weak](UpdatePhase phase) { OnUpdatePhase(weak, phase); },
      [weak](double fraction) { SetUpdateProgress(weak, fraction); });
  // Failure in whichever phase ends in the error state. The pending update is kept, which lets
  // ApplyUpdateNow try again without a new check.
  if (!result.ok) SetUpdateState(weak, kUpdateError, 0, result.error.empty() ? "Update failed." : result.error);
}

std::uint64_t Now(const UpdateManager& manager) { return manager.services.tickCountMs(); }

}  // namespace

std::shared_ptr<UpdateManager> CreateUpdateManager(UpdateManagerServices services) {
  auto manager = std::make_shared<UpdateManager>();
  // Copied before the services are moved from on the next line.
  manager->status.currentVersion = services.currentVersion;
  manager->services = std::move(services);
  return manager;
}

void SetUpdateListener(const std::shared_ptr<UpdateManager>& manager, UpdateListener listener) {
  std::lock_guard guard(manager->mutex);
  manager->listener = std::move(listener);
}

void ClearUpdateListener(std::shared_ptr<UpdateManager>&& manager) {
  if (manager) {
    std::lock_guard guard(manager->mutex);
    // Cleared explicitly because a worker or another owner may keep the manager alive after this
    // reference is dropped.
    manager->listener = nullptr;
  }
  manager.reset();
}

UpdateStatus GetUpdateStatus(const std::shared_ptr<UpdateManager>& manager) {
  std::lock_guard guard(manager->mutex);
  return manager->status;
}

void MaybeCheckForUpdate(const std::shared_ptr<UpdateManager>& manager, const std::string& uiLanguage,
                         const std::string& skipped) {
  {
    std::lock_guard guard(manager->mutex);
    // With a last check at tick 5,000,000 and the clock at 6,000,000, the difference of 1,000,000
    // is below 1,800,000 and nothing starts. The lock ends with this block because
    // StartUpdateCheck takes the same mutex.
    if (manager->lastCheckTick != 0 && Now(*manager) - manager->lastCheckTick < kRecheckIntervalMs) return;
  }
  StartUpdateCheck(manager, uiLanguage, skipped);
}

void StartUpdateCheck(const std::shared_ptr<UpdateManager>& manager, const std::string& uiLanguage,
                      const std::string& skipped) {
  {
    std::lock_guard guard(manager->mutex);
    if (manager->checking || IsBusy(manager->status.state)) return;
    // Set under the same lock as the test above, so two callers cannot both start a check. The
    // tick records the start, so a failed check also counts towards the 30 minutes.
    manager->checking = true;
    manager->lastCheckTick = Now(*manager);
  }
  StartCountedThread(manager->threads, [weak = WeakManager(manager), uiLanguage, skipped] {
    RunUpdateCheck(weak, uiLanguage, skipped);
  });
}

UpdateCheckResult CheckForUpdateNow(const std::shared_ptr<UpdateManager>& manager, const std::string& uiLanguage,
                                    bool force, const std::string& skipped) {
  {
    std::lock_guard guard(manager->mutex);
    manager->lastCheckTick = Now(*manager);
  }
  // Blocks the caller without holding the mutex. The result is returned in full even when
  // ApplyCheckResult ignores it because an install is running.
  const UpdateCheckResult result = manager->services.check(uiLanguage, force, skipped);
  Lock lock(manager->mutex);
  ApplyCheckResult(*manager, lock, result);
  return result;
}

bool ApplyUpdateNow(const std::shared_ptr<UpdateManager>& manager, bool relaunchPanel, int panelPid,
                    const std::string& uiLanguage) {
  bool nothingPending = false;
  {
    std::lock_guard guard(manager->mutex);
    if (IsBusy(manager->status.state)) return true;
    nothingPending = !manager->pending;
  }
  if (nothingPending && !uiLanguage.empty()) {
    // Forced and with no skipped version, because the user asked to install: a version skipped
    // earlier is accepted here. An empty language turns this check off.
    const UpdateCheckResult result = manager->services.check(uiLanguage, true, "");
    std::lock_guard guard(manager->mutex);
    UpdateStatus& status = manager->status;
    // The state is examined again because the lock was free during the check, and another thread
    // may have found an update or begun installing.
    if (result.ok && result.available && (status.state == kUpdateIdle || status.state == kUpdateError)) {
      manager->pending = result.info;
      status.currentVersion = result.currentVersion;
      status.availableVersion = result.info.version;
      status.notes = result.info.notes;
      status.state = kUpdateAvailable;
      status.progress = 0;
      status.error.clear();
    }
  }
  // Everything is decided afresh under this lock. Moving to downloading before it is released
  // makes a second caller see a busy state and return true without starting another install.
  Lock lock(manager->mutex);
  UpdateStatus& status = manager->status;
  if (IsBusy(status.state)) return true;
  if ((status.state != kUpdateAvailable && status.state != kUpdateError) || !manager->pending) return false;
  // The worker gets its own copy, so later changes to the pending update cannot affect a running
  // install.
  const UpdateInfo info = *manager->pending;
  status.availableVersion = info.version;
  status.notes = info.notes;
  status.state = kUpdateDownloading;
  status.progress = 0;
  status.error.clear();
  NotifyAfterUnlock(*manager, lock);
  StartCountedThread(manager->threads, [weak = WeakManager(manager), info, relaunchPanel, panelPid] {
    RunUpdateApply(weak, info, relaunchPanel, panelPid);
  });
  return true;
}

void WaitForUpdateThreads(const std::shared_ptr<UpdateThreadCount>& threads) {
  std::unique_lock lock(threads->mutex);
  // Needs only the counter, so a caller that kept a copy of it can wait even after releasing the
  // manager.
  threads->changed.wait(lock, [&threads] { return threads->running == 0; });
}

}  // namespace brindle
