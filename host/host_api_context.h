// The host state the routes of both servers read, as references into RunHost's locals. Shared
// members are read and written under hostMutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "host/http/request_gates.h"
#include "network/direct_network_settings.h"
#include "network/tailscale_status.h"

namespace brindle {

struct HostApiContext {
  const bool& displayControlEnabled;
  const std::u16string& webRoot;
  const LocalRequestCheck& isLocalRequest;
  std::mutex& hostMutex;
  TailnetStatus& tailnetStatus;
  DirectNetworkSettings& directSettings;
  std::string& directError;
  std::string& lastSessionError;
  std::uint64_t& lastSessionErrorAt;
  bool& displayModesDirty;
  std::optional<std::chrono::steady_clock::time_point>& idleSince;
};

}  // namespace brindle
