/*
 * Finds and removes session entries by a linear search on the id.
 */
#include "session/session_list.h"

namespace brindle {

// The pointer leads into the vector, so adding or erasing entries can invalidate it.
SessionEntry* FindSession(SessionList& sessions, const std::string& sessionId) {
  for (auto& entry : sessions) {
    if (entry.sessionId == sessionId) return &entry;
  }
  return nullptr;
}

std::shared_ptr<RemoteSession> EraseSession(SessionList& sessions, const std::string& sessionId) {
  for (auto it = sessions.begin(); it != sessions.end(); ++it) {
    if (it->sessionId != sessionId) continue;
    // Moved out first, so erasing the entry does not release the session.
    std::shared_ptr<RemoteSession> session = std::move(it->session);
    sessions.erase(it);
    return session;
  }
  return nullptr;
}

}  // namespace brindle
