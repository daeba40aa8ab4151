#include "host/http/auth_attempts.h"

#include <algorithm>

namespace brindle {

void PruneClientAttempts(std::vector<AuthClock::time_point>& attempts, AuthClock::time_point now) {
  std::erase_if(attempts, [now](AuthClock::time_point at) { return now - at >= kAuthAttemptWindow; });
}

void PruneAuthAttempts(std::mutex& hostMutex, AuthAttempts& authAttempts, AuthClock::time_point now) {
  std::lock_guard lock(hostMutex);
  for (auto it = authAttempts.begin(); it != authAttempts.end();) {
    PruneClientAttempts(it->second, now);
    it = it->second.empty() ? authAttempts.erase(it) : std::next(it);
  }
}

}  // namespace brindle
