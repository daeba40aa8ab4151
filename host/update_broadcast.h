// The update manager's listener in the host: every change of the update state reaches each
// remote session's control channel as {"type": "host-update-state", "update": {...}}.
#pragma once

#include <atomic>
#include <mutex>

#include "session/session_list.h"
#include "setup/update/update_manager.h"

namespace brindle {

// Nothing once the process is stopping. The session list is copied under hostMutex; the sends
// happen outside it. Runs on whatever thread changed the state (an update thread, a route).
void BroadcastUpdateState(const std::atomic<bool>& stopFlag, std::mutex& hostMutex, const SessionList& sessions,
                          const UpdateStatus& status);

}  // namespace brindle
