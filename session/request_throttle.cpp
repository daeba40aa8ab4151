/*
 * Limits the request rate with one atomic time stamp instead of a lock.
 */
#include "session/request_throttle.h"

namespace brindle {

bool AcceptThrottled(std::atomic<std::uint64_t>& stamp, std::uint64_t nowMs, std::uint64_t intervalMs) {
  std::uint64_t seen = stamp.load();
  while (true) {
    // A stamp later than nowMs also refuses, which keeps the unsigned subtraction from wrapping.
    if (seen != 0 && !(seen <= nowMs && nowMs - seen >= intervalMs)) return false;
    if (stamp.compare_exchange_weak(seen, nowMs == 0 ? 1 : nowMs)) return true;
  }
}

}  // namespace brindle
