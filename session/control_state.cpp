// "/api/control-state": the client machine's own host asks whether this host views it and, with
// POST, hands the control direction over by closing those sessions.
#include <memory>
#include <vector>

#include "host/http/http_json_reply.h"
#include "platform/windows.h"
#include "session/session_routes.h"

namespace brindle {
namespace {
// Lets the direction-switched messages leave before the transports close.
constexpr DWORD kMessageDrainMs = 40;
}  // namespace

void HandleControlState(const SessionRouteContext& context, bool direct, HttpRequest& request, HttpResponse& response) {
  const std::string requester = RequestClientAddress(direct, request);
  std::vector<std::shared_ptr<RemoteSession>> removed;
  bool viewing = false;
  {
    std::lock_guard lock(context.hostMutex);
    if (request.method == "POST") {
      for (auto it = context.sessions.begin(); it != context.sessions.end();) {
        if (it->clientAddress == requester) {
          removed.push_back(std::move(it->session));
          it = context.sessions.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& entry : context.sessions) viewing = viewing || entry.clientAddress == requester;
  }
  if (!removed.empty()) {
    for (const auto& session : removed) session->SendControlMessage(kDirectionSwitchedMessage);
    Sleep(kMessageDrainMs);
    removed.clear();
  }
  JsonValue reply = MakeJsonObject();
  SetJsonBoolMember(reply, "viewing", viewing);
  SendJson(response, reply, 200);
}

}  // namespace brindle
