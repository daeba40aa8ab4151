// At most one accepted request per interval, for requests that arrive on any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace brindle {

// Accepts when the stamp is 0 (never) or at least `intervalMs` old, and only for the caller whose
// compare-exchange moves the stamp to `nowMs` (1 for a time of 0).
bool AcceptThrottled(std::atomic<std::uint64_t>& stamp, std::uint64_t nowMs, std::uint64_t intervalMs);

}  // namespace brindle
