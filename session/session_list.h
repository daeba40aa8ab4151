// The host's sessions: at most 8, searched linearly by id, guarded by the host lock. Sessions
// are never destroyed under that lock: take a reference, unlock, then let it go.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "session/remote_session.h"

namespace brindle {

constexpr std::size_t kMaxSessions = 8;

struct SessionEntry {
  std::string sessionId;
  std::string clientAddress;  // only this address may read or steer the session
  std::string displayId;      // refreshed after a display switch
  std::string hostAddress;    // announced in the answer; empty: the current tailnet IPv4 address
  bool direct = false;        // created on the Direct Network listener
  std::shared_ptr<RemoteSession> session;
};

using SessionList = std::vector<SessionEntry>;

SessionEntry* FindSession(SessionList& sessions, const std::string& sessionId);
// Takes the entry out and hands back its session (empty when there was none).
std::shared_ptr<RemoteSession> EraseSession(SessionList& sessions, const std::string& sessionId);

}  // namespace brindle
