// The Direct Network listener: its own HttpServer on 0.0.0.0 and the configured port, on its own
// thread, started, moved or stopped by ApplyDirectNetwork. Callers hold directApplyMutex
// (directApplyMutex is always taken before hostMutex).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/http/auth_attempts.h"
#include "host/host_api_context.h"
#include "host/http/http_server.h"
#include "network/direct_network_settings.h"

namespace brindle {

// Stores the Direct settings; false with the store's message.
using DirectSettingsSaver = std::function<bool(const DirectNetworkSettings& settings, std::string* error)>;

struct DirectListenerContext {
  std::unique_ptr<HttpServer>& directServer;
  std::thread& directThread;
  std::uint16_t& directPort;
  std::atomic<bool>& directFailed;
  std::mutex& hostMutex;
  DirectNetworkSettings& directSettings;
  std::string& directError;
  AuthAttempts& authAttempts;
  const HostApiContext& apiContext;
  const DirectSettingsSaver& saveSettings;
};

// Brings the listener in line with `settings`: a new port is bound before the old listener
// closes; on failure the running listener is untouched and directError says why.
bool ApplyDirectNetwork(const DirectListenerContext& context, const DirectNetworkSettings& settings, bool persist,
                        std::string* error);
// Stops the listener; the caller holds directApplyMutex.
void StopDirectServer(const DirectListenerContext& context);

}  // namespace brindle
