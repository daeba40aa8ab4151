// The one process-wide stop flag. It goes from false to true once and is never cleared; every
// long-running loop of the process polls it, as a rule in steps of at most 100 ms.
#pragma once

#include <atomic>

namespace brindle {

extern std::atomic<bool> ProcessStopFlag;

// Sets the flag (a sequentially consistent exchange) and returns true.
bool RequestProcessStop();

}  // namespace brindle
