// The host state the routes of both servers read, as references into RunHost's locals. Shared
// members are read and written under hostMutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/http/request_gates.h"
#include "network/direct_network_settings.h"
#include "network/tailscale_status.h"
#include "session/hevc_probe.h"
#include "session/session_list.h"
#include "session/session_routes.h"
#include "setup/update/update_manager.h"

namespace brindle {

struct HostApiContext {
  const bool& displayControlEnabled;
  const std::u16string& webRoot;
  const LocalRequestCheck& isLocalRequest;
  const CaptureTargetList& captureTargets;
  std::mutex& hostMutex;
  TailnetStatus& tailnetStatus;
  HevcProbe& hevcProbe;
  TransferContext& transferContext;
  // Null in tests that have no update manager: the status then shows the idle state.
  const std::shared_ptr<UpdateManager>& updateManager;
  SessionList& sessions;
  DirectNetworkSettings& directSettings;
  std::string& directError;
  std::string& lastSessionError;
  std::uint64_t& lastSessionErrorAt;
  bool& displayModesDirty;
  std::optional<std::chrono::steady_clock::time_point>& idleSince;
  // The session routes' view of the same state.
  const SessionRouteContext& sessionRoutes;
};

}  // namespace brindle
