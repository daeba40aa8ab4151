// The update state the host owns: checked on a schedule and on request, reported to a listener on
// every change, and driven through download and install when the user asks. One mutex guards it;
// the listener is always called outside the lock with copies, so it may call back in. Threads the
// manager starts are detached and hold only weak references: once the manager is gone they end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "setup/update/update_apply.h"
#include "setup/update/update_manifest.h"

namespace brindle {

enum UpdateState : std::int32_t {
  kUpdateIdle = 0,
  kUpdateAvailable = 1,
  kUpdateDownloading = 2,
  kUpdateVerifying = 3,
  kUpdateInstalling = 4,
  kUpdateError = 5,
};

struct UpdateStatus {
  std::string currentVersion;
  std::string availableVersion;
  std::string notes;
  UpdateState state = kUpdateIdle;
  double progress = 0;  // 0 to 1, meaningful while downloading.
  std::string error;    // Meaningful in state error.
};

using UpdateListener = std::function<void(const UpdateStatus&)>;

// What the manager calls out to: the manifest check, the install step and the clock. Tests give
// fakes; the host gives the real ones.
struct UpdateManagerServices {
  std::function<UpdateCheckResult(const std::string& uiLanguage, bool force, const std::string& skipped)> check;
  UpdateApplier apply;
  std::function<std::uint64_t()> tickCountMs;  // GetTickCount64.
  std::string currentVersion;
};

// Counts the manager's running threads, so that a test can wait for them.
struct UpdateThreadCount {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
};

struct UpdateManager {
  std::mutex mutex;
  UpdateListener listener;
  UpdateStatus status;
  std::optional<UpdateInfo> pending;
  bool checking = false;
  std::uint64_t lastCheckTick = 0;  // 0: never.
  UpdateManagerServices services;
  std::shared_ptr<UpdateThreadCount> threads = std::make_shared<UpdateThreadCount>();
};

std::shared_ptr<UpdateManager> CreateUpdateManager(UpdateManagerServices services);
void SetUpdateListener(const std::shared_ptr<UpdateManager>& manager, UpdateListener listener);
// Host shutdown: drops the listener, then the reference.
void ClearUpdateListener(std::shared_ptr<UpdateManager>&& manager);
UpdateStatus GetUpdateStatus(const std::shared_ptr<UpdateManager>& manager);
// A background check unless the last one began less than 30 minutes ago.
void MaybeCheckForUpdate(const std::shared_ptr<UpdateManager>& manager, const std::string& uiLanguage,
                         const std::string& skipped);
// A background check unless one runs or an install is under way.
void StartUpdateCheck(const std::shared_ptr<UpdateManager>& manager, const std::string& uiLanguage,
                      const std::string& skipped);
UpdateCheckResult CheckForUpdateNow(const std::shared_ptr<UpdateManager>& manager, const std::string& uiLanguage,
                                    bool force, const std::string& skipped);
// True when an install runs or was started; false when there is nothing to install.
bool ApplyUpdateNow(const std::shared_ptr<UpdateManager>& manager, bool relaunchPanel, int panelPid,
                    const std::string& uiLanguage);

// Tests: blocks until every thread the manager started has ended.
void WaitForUpdateThreads(const std::shared_ptr<UpdateThreadCount>& threads);

}  // namespace brindle
