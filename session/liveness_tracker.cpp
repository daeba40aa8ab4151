/*
 * Restarts an eight-second clock on progress or an idle sender, and reports silence once the clock
 * runs out.
 */
#include "session/liveness_tracker.h"

namespace brindle {

bool UpdateLiveness(LivenessTracker& tracker, std::uint64_t nowMs, bool connected, bool inbound,
                    std::uint64_t progressSum, std::uint64_t framesSent) {
  if (!connected) return false;
  if (inbound) tracker.inboundSeen = true;
  if (tracker.lastProgressMs != 0 && progressSum == tracker.lastProgressSum) {
    // Frames must have left since the previous call, or the clock restarts: with progress last
    // seen at 10000 and frames sent between calls, 18000 is the first true.
    if (tracker.inboundSeen && framesSent > tracker.lastFramesSent) {
      tracker.lastFramesSent = framesSent;
      // The clock keeps running from the last progress.
      return nowMs >= tracker.lastProgressMs && nowMs - tracker.lastProgressMs >= kSilentBrowserMs;
    }
    tracker.lastFramesSent = framesSent;
    tracker.lastProgressMs = nowMs;
    return false;
  }
  tracker.lastFramesSent = framesSent;
  tracker.lastProgressSum = progressSum;
  tracker.lastProgressMs = nowMs;
  return false;
}

}  // namespace brindle
