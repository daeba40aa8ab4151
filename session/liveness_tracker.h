// Whether a connected browser still answers: inbound progress (feedback, data-channel traffic)
// must move while the host keeps sending frames. A still picture that sends nothing never dies.
#pragma once

#include <cstdint>

namespace brindle {

constexpr std::uint64_t kSilentBrowserMs = 8000;

struct LivenessTracker {
  std::uint64_t lastProgressMs = 0;  // GetTickCount64; 0 not started
  std::uint64_t lastProgressSum = 0;
  std::uint64_t lastFramesSent = 0;
  bool inboundSeen = false;
};

// True when the browser has been silent for 8 s while frames left.
bool UpdateLiveness(LivenessTracker& tracker, std::uint64_t nowMs, bool connected, bool inbound,
                    std::uint64_t progressSum, std::uint64_t framesSent);

}  // namespace brindle
