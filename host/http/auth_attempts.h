// Failed Direct Network passcode attempts per client address: at most 5 count within 60 s, and a
// client with 5 counted attempts is refused until the oldest ages out.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace brindle {

using AuthClock = std::chrono::steady_clock;
using AuthAttempts = std::map<std::string, std::vector<AuthClock::time_point>>;

// An attempt this old or older no longer counts.
constexpr std::chrono::seconds kAuthAttemptWindow{60};
constexpr std::size_t kMaxAuthAttempts = 5;

// Drops the attempts of one client that have aged out at `now`.
void PruneClientAttempts(std::vector<AuthClock::time_point>& attempts, AuthClock::time_point now);
// Every client's aged attempts, and clients with none left; takes hostMutex.
void PruneAuthAttempts(std::mutex& hostMutex, AuthAttempts& authAttempts, AuthClock::time_point now);

}  // namespace brindle
