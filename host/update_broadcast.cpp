#include "host/update_broadcast.h"

#include <memory>
#include <vector>

#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "host/host_status.h"

namespace brindle {

void BroadcastUpdateState(const std::atomic<bool>& stopFlag, std::mutex& hostMutex, const SessionList& sessions,
                          const UpdateStatus& status) {
  if (stopFlag.load()) return;
  JsonValue message = MakeJsonObject();
  SetJsonStringMember(message, "type", "host-update-state");
  WriteUpdateStatusJson(AddJsonObjectMember(message, "update"), status);
  const std::string text = SerializeJson(message, false);
  std::vector<std::shared_ptr<RemoteSession>> targets;
  {
    std::lock_guard lock(hostMutex);
    for (const SessionEntry& entry : sessions) targets.push_back(entry.session);
  }
  for (const auto& session : targets) session->SendControlMessage(text);
}

}  // namespace brindle
