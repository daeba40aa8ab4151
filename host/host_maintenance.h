// The host's maintenance thread: every 200 ms tick keeps the host's state fresh (session
// reaping, keep-awake, display-mode restore, Direct Network retries, the H.265 probe,
// login-attempt pruning, the tailnet refresh, update checks, clipboard notices) and, once the stop flag is set,
// stops the loopback server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "host/http/auth_attempts.h"
#include "host/direct_listener.h"
#include "host/http/http_server.h"
#include "host/tailnet_refresh.h"
#include "session/hevc_probe.h"
#include "session/session_list.h"
#include "session/session_routes.h"
#include "session/transfer/transfer_context.h"
#include "setup/update/update_manager.h"

namespace brindle {

constexpr std::chrono::milliseconds kMaintenanceTick{200};
constexpr std::uint64_t kHevcProbeTick = 75;  // 15 s after start
constexpr std::uint64_t kFirstUpdateCheckTick = 50;       // 10 s after start
constexpr std::uint64_t kUpdateCheckEveryTicks = 108000;  // 6 h

using IdleState = std::function<void(bool& displayModesDirty,
                                     std::optional<std::chrono::steady_clock::time_point>& idleSince)>;

// The work of the tick table, one call per row; tests replace it with a recording fake.
class MaintenanceActions {
 public:
  virtual ~MaintenanceActions() = default;
  virtual bool SessionsEmpty() = 0;
  // Summaries, last session error and reaping of dead sessions; true when none are left.
  virtual bool PollSessions() = 0;
  // Restores changed display modes after the last session; true when all were restored.
  virtual bool RestoreDisplayModes() = 0;
  // Runs `body` on the host's shared restore state, under the host lock: an offer clears the
  // idle marker from another thread.
  virtual void WithIdleState(const IdleState& body) = 0;
  virtual bool HevcProbeSucceeded() = 0;
  virtual void ProbeHevc() = 0;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  virtual void SetKeepAwake(bool awake) = 0;
  virtual bool DirectFailed() = 0;
  virtual void RetryDirect() = 0;
  virtual void PruneAuthAttempts() = 0;
  virtual bool TailnetHostKnown() = 0;
  virtual void RefreshTailnet() = 0;
  // A background update check (10 s after start, then every 6 h), and one more when sessions
  // begin, at most every 30 minutes.
  virtual void StartUpdateCheck() = 0;
  virtual void MaybeCheckForUpdate() = 0;
  // When sessions begin: what was copied before is not announced.
  virtual void ResetClipboardBaseline() = 0;
  // A clipboard change since the last poll goes to every session.
  virtual void PollClipboard() = 0;
};

struct MaintenanceTickState {
  bool keepAwake = false;
};

// Tick n (1, 2, ...) of the table.
void RunMaintenanceTick(MaintenanceActions& actions, std::uint64_t n, MaintenanceTickState& state);

struct HostMaintenanceContext {
  const std::atomic<bool>& stopFlag;
  const TailnetRefreshContext& tailnetRefresh;
  std::mutex& hostMutex;
  SessionList& sessions;
  HevcProbe& hevcProbe;
  std::string& lastSessionError;
  std::uint64_t& lastSessionErrorAt;
  bool& displayModesDirty;
  std::optional<std::chrono::steady_clock::time_point>& idleSince;
  const CaptureTargetList& captureTargets;
  std::atomic<bool>& directFailed;
  std::mutex& directApplyMutex;
  const DirectListenerContext& directListener;
  AuthAttempts& authAttempts;
  TailnetStatus& tailnetStatus;
  HttpServer& loopbackServer;
  const std::shared_ptr<UpdateManager>& updateManager;
  TransferContext& transfer;
};

void HostMaintenanceLoop(const HostMaintenanceContext& context, std::stop_token stopToken);

}  // namespace brindle
