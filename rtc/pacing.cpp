#include "rtc/pacing.h"

#include <algorithm>

#include "rtc/rtc_session.h"

namespace {

constexpr double kDefaultTargetBps = 4000000;
// Short paths may take a whole frame at once; long ones would only fill router queues.
constexpr double kShortPathRttMs = 15;
constexpr double kShortPathBurstBytes = 262144;
constexpr double kLongPathBurstCapBytes = 12288;
constexpr std::int64_t kMaxRefillUs = 50000;

}  // namespace

void PacingLimitsFor(const BandwidthEstimator* bwe, double pacerRttMs, double* rateBps, double* burstBytes) {
  double target = bwe->targetBps ? bwe->targetBps : kDefaultTargetBps;
  bool shortPath = pacerRttMs < kShortPathRttMs;
  double rate, burst;
  if (BweIsConstrained(bwe)) {
    rate = std::max(1000000.0, 1.25 * target);
    burst = std::max(std::clamp(target / 8 * 0.06, 8192.0, 24576.0), rate / 8 * 0.015);
  } else {
    if (bwe->recovering) {
      rate = std::max(1500000.0, 1.75 * target);
      burst = std::max(std::clamp(target / 8 * 0.06, 12288.0, 65536.0), rate / 8 * 0.04);
    } else {
      rate = std::max(2500000.0, 2.5 * target);
      burst = std::max(shortPath ? kShortPathBurstBytes : 8192.0, rate / 8 * 0.04);
    }
    if (!shortPath) burst = std::min(burst, kLongPathBurstCapBytes);
  }
  *rateBps = rate;
  *burstBytes = burst;
}

void PacerRefill(PacerState* pacer, std::int64_t nowUs, double rateBps, double burstBytes) {
  if (pacer->lastRefillUs == 0) {
    pacer->budgetBytes = burstBytes;
  } else {
    std::int64_t elapsed = std::clamp<std::int64_t>(nowUs - pacer->lastRefillUs, 0, kMaxRefillUs);
    pacer->budgetBytes = std::min(burstBytes, pacer->budgetBytes + static_cast<double>(elapsed) / 1e6 * rateBps / 8);
  }
  pacer->lastRefillUs = nowUs;
}

void ComputePacingLimits(RtcSession* session, double* rateBps, double* burstBytes) {
  PacingLimitsFor(&session->bwe, session->pacerRttMs, rateBps, burstBytes);
}

void RefillPacingBudget(RtcSession* session, std::int64_t nowUs, double* rateBps, double* burstBytes) {
  ComputePacingLimits(session, rateBps, burstBytes);
  PacerRefill(&session->pacer, nowUs, *rateBps, *burstBytes);
}
