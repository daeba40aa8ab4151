#include "host/direct_listener.h"

#include "foundation/system/firewall_rules.h"
#include "host/host_routes.h"
#include "host/http/request_gates.h"

namespace brindle {
namespace {

void RunDirectServerThread(HttpServer* server) { server->Run(); }

void StoreRunningSettings(const DirectListenerContext& context, const DirectNetworkSettings& settings) {
  std::lock_guard lock(context.hostMutex);
  context.directSettings = settings;
  context.directError.clear();
}

bool Persist(const DirectListenerContext& context, const DirectNetworkSettings& settings, std::string* error) {
  std::string message;
  if (context.saveSettings && context.saveSettings(settings, &message)) return true;
  if (message.empty()) message = "Could not save settings";
  if (error) *error = message;
  return false;
}

std::unique_ptr<HttpServer> StartNewServer(const DirectListenerContext& context, const DirectNetworkSettings& settings,
                                           std::string* message) {
  auto server = std::make_unique<HttpServer>();
  if (!server->IsReady()) {
    *message = "Winsock initialization failed";
    return nullptr;
  }
  DirectGateContext gate;
  gate.hostMutex = &context.hostMutex;
  gate.directSettings = &context.directSettings;
  gate.authAttempts = &context.authAttempts;
  InstallDirectNetworkGate(*server, gate);
  RegisterHostRoutes(*server, context.apiContext, true);
  // Peers on the LAN need the inbound rules; without elevation this does nothing.
  EnsureFirewallRules(u"");
  if (!ListenOn(*server, "0.0.0.0", settings.port)) {
    *message = "Could not bind Direct Network port " + std::to_string(settings.port);
    return nullptr;
  }
  return server;
}

}  // namespace

void StopDirectServer(const DirectListenerContext& context) {
  if (context.directServer) context.directServer->Stop();
  if (context.directThread.joinable()) context.directThread.join();
  context.directServer.reset();
  context.directPort = 0;
}

bool ApplyDirectNetwork(const DirectListenerContext& context, const DirectNetworkSettings& settings, bool persist,
                        std::string* error) {
  if (settings.enabled && (!context.directServer || context.directPort != settings.port)) {
    std::string message;
    std::unique_ptr<HttpServer> server = StartNewServer(context, settings, &message);
    if (!server) {
      if (error) *error = message;
      std::lock_guard lock(context.hostMutex);
      context.directError = message;
      return false;
    }
    if (persist && !Persist(context, settings, error)) return false;  // the new server stops as it goes
    StopDirectServer(context);
    context.directThread = std::thread(RunDirectServerThread, server.get());
    StoreRunningSettings(context, settings);
    context.directServer = std::move(server);
    context.directPort = settings.port;
    context.directFailed = false;
    return true;
  }
  if (persist && !Persist(context, settings, error)) return false;
  if (!settings.enabled) StopDirectServer(context);
  context.directFailed = false;
  StoreRunningSettings(context, settings);
  return true;
}

}  // namespace brindle
