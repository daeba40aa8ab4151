// The pre-route gates of the two servers. The loopback server admits programs of this machine
// and tailnet browsers whose requests Tailscale's own proxy forwards; the Direct Network server
// admits browsers that logged in with the passcode. Writes must come from the page's own origin
// and stay within the body limits. Every refusal is a JSON error reply and stops the request.
// Gates run on connection threads and read shared state only under hostMutex.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "host/http/auth_attempts.h"
#include "host/http/http_request.h"
#include "host/http/http_response.h"
#include "host/http/http_server.h"
#include "network/direct_network_settings.h"
#include "network/tailscale_status.h"

namespace brindle {

// Whether the client end of the loopback connection (client port -> server port) belongs to the
// Tailscale service: IsTailscaledPeer, replaced by fakes in tests.
using TailscaledPeerCheck = std::function<bool(int clientPort, int serverPort)>;
using LocalRequestCheck = std::function<bool(const HttpRequest& request)>;

// A local program of this machine: "Host" is exactly the expected text, no "X-Forwarded-For"
// exists, and the connection does not come from the Tailscale service, whose proxy would
// otherwise let any tailnet or Funnel client pass as local by the headers it forwards.
bool IsLocalRequest(const HttpRequest& request, std::string_view expectedHost, int serverPort,
                    const TailscaledPeerCheck& isTailscaledPeer);

struct TailnetGateContext {
  LocalRequestCheck isLocalRequest;
  int port = 0;
  std::mutex* hostMutex = nullptr;
  const TailnetStatus* tailnetStatus = nullptr;
  TailscaledPeerCheck isTailscaledPeer;
};

struct DirectGateContext {
  std::mutex* hostMutex = nullptr;
  const DirectNetworkSettings* directSettings = nullptr;
  AuthAttempts* authAttempts = nullptr;
  std::function<AuthClock::time_point()> now;  // the steady clock unless a test drives it
};

bool TailnetGate(const TailnetGateContext& context, HttpRequest& request, HttpResponse& response);
bool DirectNetworkGate(const DirectGateContext& context, HttpRequest& request, HttpResponse& response);
bool BodyLimitGate(HttpRequest& request, HttpResponse& response);
// POST "/api/auth" of the Direct server; reached only through the gate's write checks.
void HandleAuthPost(const DirectGateContext& context, HttpRequest& request, HttpResponse& response);

void InstallTailnetGate(HttpServer& server, TailnetGateContext context);
// Sets the hook, registers POST "/api/auth" as the server's first route and limits the
// connections of one client address.
void InstallDirectNetworkGate(HttpServer& server, DirectGateContext context);

// The text after the last comma of "X-Forwarded-For", trimmed; empty when the header is absent.
std::string ForwardedClientAddress(const HttpRequest& request);
std::string PeerAddressOrUnknown(const HttpRequest& request);
// The address a session belongs to: the socket peer on the Direct server, the last forwarded hop
// on the loopback server.
std::string RequestClientAddress(bool direct, const HttpRequest& request);
// Non-empty and equal after both are lowercased.
bool OriginMatches(std::string_view origin, std::string_view expected);
// {"error": message, "authRequired": true}.
void SendAuthError(HttpResponse& response, std::string_view message, int status);

}  // namespace brindle
