#include "session/transfer/session_caller.h"

#include <algorithm>
#include <memory>
#include <mutex>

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
  std::shared_ptr<RemoteSession> session;
  {
    std::lock_guard lock(context.hostMutex);
    const auto entry = std::find_if(context.sessions.begin(), context.sessions.end(), [&](const SessionEntry& candidate) {
      return candidate.direct == direct && !clientAddress.empty() && candidate.clientAddress == clientAddress;
    });
    if (entry != context.sessions.end()) session = entry->session;
  }
  // The reference goes after the lock: sessions are never destroyed under it.
  if (!session || session->IsDead()) {
    SendJsonError(response, "No remote session from this device", 403);
    return false;
  }
  return true;
}

}  // namespace brindle
