// The pacer: a byte budget that limits how fast queued video leaves the socket, with rate and
// burst chosen from the estimator's state and the round-trip time.
#pragma once

#include <cstdint>

#include "rtc/bwe/bandwidth_estimator.h"

struct PacerState {
  double budgetBytes;       // may be negative
  std::int64_t lastRefillUs;  // 0 = never
  std::int64_t waitUs;      // the network loop's poll time-out while waiting for budget
};

// Rate (bps) and burst (bytes) for the estimator's state; an RTT of 0 means not yet measured.
void PacingLimitsFor(const BandwidthEstimator* bwe, double pacerRttMs, double* rateBps, double* burstBytes);
// Adds the budget earned since the last refill (at most 50 ms worth), capped at the burst.
void PacerRefill(PacerState* pacer, std::int64_t nowUs, double rateBps, double burstBytes);

struct RtcSession;

// The session's pacing rate and burst, from its estimator and its pacer RTT.
void ComputePacingLimits(RtcSession* session, double* rateBps, double* burstBytes);
// Refills the session's budget at nowUs and gives the rate and burst it used.
void RefillPacingBudget(RtcSession* session, std::int64_t nowUs, double* rateBps, double* burstBytes);
