// The two Tailscale calls the host makes: the status query and publishing the web server.
#include "network/tailscale_command.h"
#include "network/tailscale_serve.h"
#include "network/tailscale_status.h"

namespace brindle {
namespace {

bool Fail(int state, std::string text, std::string* message, int* stateOut) {
  if (stateOut) *stateOut = state;
  if (message) *message = std::move(text);
  return false;
}

}  // namespace

TailscaleStatus QueryTailscaleStatus() {
  std::string output;
  int state = kTailscaleReady;
  std::string message;
  if (!RunTailscale("status --json", &output, &state, &message)) {
    TailscaleStatus status;
    status.state = state;
    status.message = message;
    return status;
  }
  return ParseTailscaleStatus(output);
}

bool EnsureTailscaleServe(const TailscaleStatus& status, std::string* message, int* state) {
  if (state) *state = kTailscaleReady;
  std::string output;
  int runState = kTailscaleReady;
  std::string runMessage;
  if (!RunTailscale("serve status --json", &output, &runState, &runMessage)) {
    return Fail(runState, std::move(runMessage), message, state);
  }
  switch (DecideTailscaleServe(output, status)) {
    case ServeDecision::kFunnelEnabled:
      return Fail(kTailscaleNeedsUser, "Port 7443 has public Funnel access enabled", message, state);
    case ServeDecision::kAlreadyPublished:
      return true;
    case ServeDecision::kWebPortInUse:
      return Fail(kTailscaleNeedsUser, "Tailscale port 7443 is already in use", message, state);
    case ServeDecision::kTcpPortInUse:
      return Fail(kTailscaleNeedsUser, "Port 7443 is occupied", message, state);
    case ServeDecision::kNeedsCertificates:
      return Fail(kTailscaleNeedsUser,
                  std::string("Enable MagicDNS and HTTPS Certificates in your Tailscale Admin Console (") +
                      kTailscaleDnsAdminUrl + ").",
                  message, state);
    case ServeDecision::kPublish:
      break;
  }
  const std::string publish =
      "serve --bg --https=" + std::to_string(kTailscaleServePort) + " " + kTailscaleServeTarget;
  if (!RunTailscale(publish, &output, &runState, &runMessage)) return Fail(runState, std::move(runMessage), message, state);
  return true;
}

}  // namespace brindle
