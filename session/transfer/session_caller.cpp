#include "session/transfer/session_caller.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "host/http/http_json_reply.h"
#include "host/http/request_gates.h"

namespace brindle {

bool RequireSessionCaller(const SessionRouteContext& context, bool direct, const HttpRequest& request,
                          HttpResponse& response, std::string& clientAddress) {
  if (!direct && context.isLocalRequest(request)) {
    SendJsonError(response, "Open Brindle from another tailnet device", 403);
    return false;
  }
  clientAddress = RequestClientAddress(direct, request);
  // Every session of this device on this listener: a live one serves even while an ended one of
  // the same device (a page reloaded, a browser restarted) waits ahead of it to be reaped.
  std::vector<std::shared_ptr<RemoteSession>> sessions;
  {
    std::lock_guard lock(context.hostMutex);
    for (const SessionEntry& entry : context.sessions) {
      if (entry.session && entry.direct == direct && !clientAddress.empty() && entry.clientAddress == clientAddress) {
        sessions.push_back(entry.session);
      }
    }
  }
  // The references go after the lock: sessions are never destroyed under it.
  const bool live = std::any_of(sessions.begin(), sessions.end(),
                                [](const std::shared_ptr<RemoteSession>& session) { return !session->IsDead(); });
  if (!live) {
    SendJsonError(response, "No remote session from this device", 403);
    return false;
  }
  return true;
}

}  // namespace brindle
