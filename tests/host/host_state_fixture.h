// The host state RunHost owns, as locals a test can set, and the HostApiContext over them.
#pragma once

#include <vector>

#include "host/host_api_context.h"

namespace brindle::test {

struct HostStateFixture {
  bool displayControlEnabled = true;
  std::u16string webRoot;
  LocalRequestCheck isLocalRequest = [](const HttpRequest& request) {
    return IsLocalRequest(request, "127.0.0.1:17581", 17581, nullptr);
  };
  std::vector<DisplayInfo> displays;  // what the capture-target list answers
  CaptureTargetList captureTargets = [this] { return displays; };
  std::mutex hostMutex;
  TailnetStatus tailnetStatus;
  HevcProbe hevcProbe;
  TransferContext transferContext;
  SessionList sessions;
  DirectNetworkSettings directSettings;
  std::string directError;
  std::string lastSessionError;
  std::uint64_t lastSessionErrorAt = 0;
  bool displayModesDirty = true;
  std::optional<std::chrono::steady_clock::time_point> idleSince;
  SessionRouteContext sessionRoutes{.isLocalRequest = isLocalRequest,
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
  std::shared_ptr<UpdateManager> updateManager;  // none: the status shows the idle state
  HostApiContext context{.displayControlEnabled = displayControlEnabled,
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

  ~HostStateFixture() {
    SessionList ended;
    std::lock_guard lock(hostMutex);
    ended.swap(sessions);
  }
};

}  // namespace brindle::test
