// A sender around the real estimator and pacer on the link simulator: an encoder that makes
// 30 frames per second at the estimator's target, paced out in 1,200-byte packets; feedback
// goes to BweOnTransportFeedback and a round-trip time to BweOnRtt once per second.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "rtc/bwe/bandwidth_estimator.h"
#include "rtc/pacing.h"
#include "tests/rtc/bwe/link_simulator.h"

struct BweSimSample {
  std::int64_t timeUs;
  std::uint32_t targetBps;
  double deliveredBps;  // over the last 100 ms
};

class BweSimulation {
 public:
  BweSimulation(const LinkConfig& link, std::uint32_t minBps, std::uint32_t maxBps);

  // Runs for durationUs more of simulated time, recording a sample every 100 ms.
  void Run(std::int64_t durationUs);

  LinkSimulator& link() { return link_; }
  const BandwidthEstimator& bwe() const { return bwe_; }
  const std::vector<BweSimSample>& samples() const { return samples_; }
  std::int64_t nowUs() const { return nowUs_; }
  int malformedFeedback() const { return malformed_; }
  std::uint32_t minTargetSeen() const { return minTarget_; }
  std::uint32_t maxTargetSeen() const { return maxTarget_; }

 private:
  void Step();

  LinkSimulator link_;
  BandwidthEstimator bwe_;
  PacerState pacer_{};
  std::deque<std::uint32_t> queue_;
  std::int64_t nowUs_ = 1000000;
  std::int64_t nextFrameUs_ = 1000000;
  std::int64_t nextRttUs_ = 1000000;
  std::int64_t nextSampleUs_ = 1100000;
  std::uint64_t lastDelivered_ = 0;
  std::uint16_t nextSeq_ = 1;
  double rttMs_ = 0;
  int malformed_ = 0;
  std::uint32_t minTarget_ = 0xFFFFFFFF;
  std::uint32_t maxTarget_ = 0;
  std::vector<BweSimSample> samples_;
};

// Time until the target first reaches fraction x rateBps (-1 when never), from fromUs on.
double SecondsUntilTarget(const std::vector<BweSimSample>& samples, std::int64_t fromUs, double rateBps,
                          double fraction);
// Mean delivered rate / rateBps over [fromUs, toUs).
double MeanUtilisation(const std::vector<BweSimSample>& samples, std::int64_t fromUs, std::int64_t toUs,
                       double rateBps);
// 95th percentile of the bottleneck queueing delay of packets sent in [fromUs, toUs).
double QueueDelayPercentileMs(const std::vector<LinkPacketRecord>& packets, std::int64_t fromUs, std::int64_t toUs,
                              double percentile);
// Largest relative swing of the target around its mean over [fromUs, toUs).
double TargetSwing(const std::vector<BweSimSample>& samples, std::int64_t fromUs, std::int64_t toUs);
