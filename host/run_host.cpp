#include "host/run_host.h"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "capture/displays/display_list.h"
#include "foundation/path.h"
#include "host/http/auth_attempts.h"
#include "host/direct_listener.h"
#include "host/display_mode_restore.h"
#include "host/host_api_context.h"
#include "host/host_api_routes.h"
#include "host/host_maintenance.h"
#include "host/host_routes.h"
#include "host/host_stop.h"
#include "host/peers_route.h"
#include "host/http/request_gates.h"
#include "host/tailnet_refresh.h"
#include "host/tailscaled_peer.h"
#include "host/update_broadcast.h"
#include "session/transfer/transfer_context.h"
#include "setup/update/update_services.h"

namespace brindle {
namespace {

void Fail(std::string* error, const char* message) {
  if (error) *error = message;
}

}  // namespace

bool RunHost(std::atomic<bool>& stopFlag, std::string* error) {
  const int port = kLoopbackPort;
  const std::string expectedHost = "127.0.0.1:" + std::to_string(port);
  const std::u16string webRoot = JoinPath(ExeDirectory(), u"Web");
  const bool displayControlEnabled = true;
  if (!PathExists(JoinPath(webRoot, u"index.html"))) {
    Fail(error, "Missing Web assets");
    return false;
  }
  HttpServer loopbackServer;
  if (!loopbackServer.IsReady()) {
    Fail(error, "Winsock initialization failed");
    return false;
  }
  std::mutex hostMutex;
  std::mutex directApplyMutex;
  TailnetStatus tailnetStatus;

  DirectNetworkSettings directSettings = LoadDirectSettings();
  if (directSettings.enabled && directSettings.token.empty()) {
    directSettings.token = GenerateDirectToken();
    if (!directSettings.token.empty()) SaveDirectSettings(directSettings, nullptr);
  }

  std::string directError;
  std::string lastSessionError;
  std::uint64_t lastSessionErrorAt = 0;
  std::atomic<bool> directFailed{false};
  std::unique_ptr<HttpServer> directServer;
  std::thread directThread;
  std::uint16_t directPort = 0;
  AuthAttempts authAttempts;
  HevcProbe hevcProbe;
  TransferContext transferContext;
  StartTransferContext(transferContext);
  SessionList sessions;  // after the probe: sessions use it until they end
  const CaptureTargetList captureTargets = EnumerateDisplays;
  const TailnetRefreshContext tailnetRefresh{hostMutex, tailnetStatus, stopFlag, QueryTailnetAndServe};
  std::optional<std::chrono::steady_clock::time_point> idleSince;
  bool displayModesDirty = displayControlEnabled;
  const TailscaledPeerCheck peerCheck = IsTailscaledPeer;
  const LocalRequestCheck isLocalRequest = [&expectedHost, &peerCheck](const HttpRequest& request) {
    return IsLocalRequest(request, expectedHost, kLoopbackPort, peerCheck);
  };

  // Every change of the update state goes to every session's control channel.
  std::shared_ptr<UpdateManager> updateManager = CreateUpdateManager();
  SetUpdateListener(updateManager, [&stopFlag, &hostMutex, &sessions](const UpdateStatus& status) {
    BroadcastUpdateState(stopFlag, hostMutex, sessions, status);
  });

  InstallTailnetGate(loopbackServer, TailnetGateContext{isLocalRequest, port, &hostMutex, &tailnetStatus, peerCheck});

  const SessionRouteContext sessionRoutes{.isLocalRequest = isLocalRequest,
                                          .hostMutex = hostMutex,
                                          .sessions = sessions,
                                          .directSettings = directSettings,
                                          .tailnetStatus = tailnetStatus,
                                          .captureTargets = captureTargets,
                                          .hevcProbe = hevcProbe,
                                          .idleSince = idleSince,
                                          .lastSessionError = lastSessionError,
                                          .lastSessionErrorAt = lastSessionErrorAt,
                                          .transfer = transferContext};
  const HostApiContext apiContext{.displayControlEnabled = displayControlEnabled,
                                  .webRoot = webRoot,
                                  .isLocalRequest = isLocalRequest,
                                  .captureTargets = captureTargets,
                                  .hostMutex = hostMutex,
                                  .tailnetStatus = tailnetStatus,
                                  .hevcProbe = hevcProbe,
                                  .transferContext = transferContext,
                                  .updateManager = updateManager,
                                  .sessions = sessions,
                                  .directSettings = directSettings,
                                  .directError = directError,
                                  .lastSessionError = lastSessionError,
                                  .lastSessionErrorAt = lastSessionErrorAt,
                                  .displayModesDirty = displayModesDirty,
                                  .idleSince = idleSince,
                                  .sessionRoutes = sessionRoutes};
  const DirectSettingsSaver saveSettings = SaveDirectSettings;
  const DirectListenerContext directListener{directServer, directThread, directPort,   directFailed,
                                             hostMutex,    directSettings, directError, authAttempts,
                                             apiContext,   saveSettings};
  RegisterHostRoutes(loopbackServer, apiContext, false);
  const auto peerDiscovery = std::make_shared<PeerDiscoveryState>();
  AddPeersRoute(loopbackServer, apiContext, *peerDiscovery, stopFlag);
  AddLocalSettingsRoutes(loopbackServer, directListener, directApplyMutex);

  if (!ListenOn(loopbackServer, "127.0.0.1", port)) {
    Fail(error, "Brindle port is already in use");
    return false;
  }
  if (directSettings.enabled) {
    std::lock_guard applyLock(directApplyMutex);
    if (!ApplyDirectNetwork(directListener, directSettings, false, nullptr)) directFailed = true;
  }

  hevcProbe.Start();

  const HostMaintenanceContext maintenanceContext{.stopFlag = stopFlag,
                                                  .tailnetRefresh = tailnetRefresh,
                                                  .hostMutex = hostMutex,
                                                  .sessions = sessions,
                                                  .hevcProbe = hevcProbe,
                                                  .lastSessionError = lastSessionError,
                                                  .lastSessionErrorAt = lastSessionErrorAt,
                                                  .displayModesDirty = displayModesDirty,
                                                  .idleSince = idleSince,
                                                  .captureTargets = captureTargets,
                                                  .directFailed = directFailed,
                                                  .directApplyMutex = directApplyMutex,
                                                  .directListener = directListener,
                                                  .authAttempts = authAttempts,
                                                  .tailnetStatus = tailnetStatus,
                                                  .loopbackServer = loopbackServer,
                                                  .updateManager = updateManager,
                                                  .transfer = transferContext};
  std::jthread maintenance(
      [&maintenanceContext](std::stop_token stopToken) { HostMaintenanceLoop(maintenanceContext, stopToken); });

  loopbackServer.Run();
  peerDiscovery->Stop(kDiscoveryStopWaitMs);

  const HostStopSteps stopSteps{
      [&] {
        std::lock_guard applyLock(directApplyMutex);
        StopDirectServer(directListener);
      },
      [&] {
        maintenance.request_stop();
        if (maintenance.joinable()) maintenance.join();
      }};
  const bool stopped = StopHostThreads(stopSteps, stopFlag.load(), error);
  // A check or install that finishes later changes the state silently.
  ClearUpdateListener(std::move(updateManager));
  SessionList ended;
  {
    std::lock_guard lock(hostMutex);
    ended.swap(sessions);
  }
  ended.clear();  // the sessions end outside the host lock
  if (displayControlEnabled) RestoreAllDisplayModes(captureTargets);
  return stopped;
}

}  // namespace brindle
