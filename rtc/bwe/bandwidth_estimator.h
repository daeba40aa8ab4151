// Send-side congestion controller of one session: reads transport-wide congestion feedback
// (draft-holmer-rmcat-transport-wide-cc-extensions-01, RTCP PT 205 FMT 15) and derives a target
// bitrate from a delay-gradient detector, a queueing-delay level and the loss fraction.
// Only the network thread touches it. Times are microseconds, rates bits per second.
#pragma once

#include <cstdint>

constexpr int kBweHistorySlots = 4096;
constexpr int kBweFeedbackBits = 16384;
constexpr int kBweTrendSamples = 20;
constexpr int kBweRateSamples = 64;

enum BweDetectorState : std::int32_t { kBweNormal = 0, kBweUnderusing = 1, kBweOverusing = 2 };
enum BweControlState : std::int32_t { kBweIncrease = 0, kBweHold = 1, kBweDecrease = 2 };

struct BweSentPacket {
  std::uint16_t sequenceNumber;
  std::uint16_t sizeBytes;
  std::uint8_t valid;
  std::uint8_t retransmission;
  std::uint8_t feedbackState;  // 0 not reported, 1 reported lost, 2 received
  std::int64_t sendUs;
};

struct BweGroup {
  std::int32_t valid;
  std::int64_t firstSendUs;
  std::int64_t lastSendUs;
  std::int64_t firstArrivalUs;
  std::int64_t lastArrivalUs;
};

struct BweTrendSample {
  double x;  // arrival time since the first, ms
  double y;  // smoothed accumulated delay, ms
};

struct BweRateSample {
  std::int64_t timeUs;
  std::uint64_t bytes;
};

struct BweRateRing {
  BweRateSample samples[kBweRateSamples];
  std::int32_t next;
  std::int32_t count;
};

struct BandwidthEstimator {
  // Bounds and outputs.
  std::uint32_t minBps;
  std::uint32_t maxBps;
  std::uint32_t delayBasedBps;
  std::uint32_t lossCapBps;
  std::uint32_t targetBps;
  std::uint32_t lastReportedBps;
  std::int64_t lastReportUs;  // 0 = nothing reported yet

  // Send history and feedback coverage.
  BweSentPacket history[kBweHistorySlots];
  std::uint8_t feedbackSeen[kBweFeedbackBits / 8];
  std::uint16_t highestSentSeq;
  std::int32_t anySent;

  // Feedback time base.
  std::int32_t haveReferenceTime;
  std::uint32_t lastReferenceTime;  // 24 bits, units of 64 ms
  std::int64_t arrivalBaseUs;

  // Inter-arrival groups.
  BweGroup previousGroup;
  BweGroup currentGroup;

  // Trendline detector.
  double smoothedDelayMs;
  double firstArrivalMs;
  std::int32_t haveFirstArrival;
  double lastArrivalMs;
  double accumulatedDelayMs;
  BweTrendSample trendSamples[kBweTrendSamples];
  std::int32_t trendStored;
  std::int32_t trendNext;
  std::int32_t sampleCount;
  double previousModifiedTrend;
  double threshold;
  double overuseTimeMs;  // -1 = none
  std::int32_t overuseCount;
  std::int32_t detectorState;

  // Rate control.
  std::int32_t controlState;
  std::int32_t haveLastUpdate;
  std::int64_t lastUpdateUs;
  std::int64_t lastOveruseUs;   // 0 = never
  std::int64_t lastDecreaseUs;  // 0 = never
  std::int64_t newestAckedSendUs;
  std::int32_t haveNewestAcked;
  std::int32_t recovering;
  std::int32_t appLimited;
  std::int64_t appLimitedEndUs;  // 0 = none
  std::int64_t boostUntilUs;     // 0 = none

  // Received rate.
  BweRateRing acked;
  double ackedRate;       // 350 ms window, smoothed; 0 = not measured
  double ackedRateShort;  // 120 ms window

  // Queueing-delay level.
  std::int32_t delayInitialised;
  std::int64_t minDelayCurrentUs;
  std::int64_t minDelayPreviousUs;
  std::int64_t delayWindowStartUs;
  std::int64_t referenceDelayUs;
  std::int64_t referenceTimeUs;
  std::int64_t highSinceUs;  // 0 = not high
  double delayLevelMs;

  // Sent rate.
  BweRateRing sent;
  std::int64_t newestSentSampleUs;
  double sendRate;

  // Loss window.
  std::uint32_t lossReceived;
  std::uint32_t lossLost;
  std::int32_t lossWindowStarted;
  std::int64_t lossWindowStartUs;
  std::int64_t lastLossDecreaseUs;  // 0 = never
  double lossFraction;

  // Round-trip time.
  double latestRttMs;
  double filteredMinRttMs;
  double minRttCurrentMs;
  double minRttPreviousMs;
  std::int32_t haveRtt;
  std::int64_t rttWindowStartUs;
};

void BweInit(BandwidthEstimator* e, std::uint32_t minBps, std::uint32_t maxBps);
void BweSetBounds(BandwidthEstimator* e, std::uint32_t minBps, std::uint32_t maxBps);
void BweOnPacketSent(BandwidthEstimator* e, std::uint16_t transportSeq, std::int64_t sendUs, std::uint32_t sizeBytes,
                     int isRetransmit);
void BweOnRtt(BandwidthEstimator* e, double rttMs, std::int64_t nowUs);
// Start-up jump on a short first round trip: 1 when the target rose (written to *target), else 0.
int BweRttFastStart(BandwidthEstimator* e, double rttMs, std::int64_t nowUs, std::uint32_t* target);
// -1 malformed; 0 target unchanged or not worth reporting; 1 with the new target in *target.
int BweOnTransportFeedback(BandwidthEstimator* e, const std::uint8_t* packet, std::uint32_t length, std::int64_t nowUs,
                           std::uint32_t* target);

// The estimator's view that the pacer and the retransmission limits read.
bool BweIsConstrained(const BandwidthEstimator* e);
double BweRttFactor(const BandwidthEstimator* e);
std::uint32_t ClampRate(double value, double lo, double hi);
