/*
 * Closes the loop between the estimator and the simulated link in steps of 500 us. The target sets
 * the size of each frame, the pacer releases its packets to the link, and the link's feedback
 * changes the target for later frames. Within a step, sending comes before feedback, and the
 * sample is taken last so that it shows the result of both. The free functions at the end reduce
 * the recorded samples and packets to single figures for the tests.
 */
#include "tests/rtc/bwe/bwe_simulation.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t kStepUs = 500;
constexpr std::int64_t kFrameIntervalUs = 33333;
constexpr std::uint32_t kPacketBytes = 1200;
constexpr std::int64_t kSampleIntervalUs = 100000;

}  // namespace

BweSimulation::BweSimulation(const LinkConfig& link, std::uint32_t minBps, std::uint32_t maxBps) : link_(link) {
  BweInit(&bwe_, minBps, maxBps);
}

void BweSimulation::Step() {
  nowUs_ += kStepUs;
  if (nowUs_ >= nextFrameUs_) {
    nextFrameUs_ += kFrameIntervalUs;
    // Bytes for one of 30 frames per second. At 4 Mbps that is 16,666 bytes: 13 full packets and
    // one of 1,066.
    std::uint64_t frameBytes = bwe_.targetBps / 8 / 30;
    for (std::uint64_t left = frameBytes; left > 0;) {
      std::uint32_t size = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kPacketBytes));
      queue_.push_back(size);
      left -= size;
    }
  }
  double rate, burst;
  PacingLimitsFor(&bwe_, rttMs_, &rate, &burst);
  PacerRefill(&pacer_, nowUs_, rate, burst);
  // Any positive budget lets a whole packet go, so the budget can turn negative. Sending then
  // waits until refills have paid it back.
  while (!queue_.empty() && pacer_.budgetBytes > 0) {
    std::uint32_t size = queue_.front();
    queue_.pop_front();
    // The send has to be on record before the link can return feedback about it.
    BweOnPacketSent(&bwe_, nextSeq_, nowUs_, size, 0);
    link_.Send(nextSeq_, size, nowUs_);
    nextSeq_++;
    // The debt stops at one burst, which limits how long the pacer can stay blocked.
    pacer_.budgetBytes = std::max(pacer_.budgetBytes - size, -burst);
  }

  std::vector<std::vector<std::uint8_t>> feedback;
  link_.Advance(nowUs_, &feedback);
  for (const auto& packet : feedback) {
    std::uint32_t target = 0;
    if (BweOnTransportFeedback(&bwe_, packet.data(), static_cast<std::uint32_t>(packet.size()), nowUs_, &target) < 0) {
      malformed_++;
    }
  }
  if (nowUs_ >= nextRttUs_) {
    nextRttUs_ += 1000000;
    rttMs_ = 2.0 * static_cast<double>(link_.config().oneWayDelayUs) / 1000.0 + link_.QueueingDelayMs(nowUs_);
    // samples_ is empty only in the first 100 ms, so just the first round-trip time, measured in
    // the very first step, goes to the fast start.
    if (samples_.empty()) {
      std::uint32_t target;
      BweRttFastStart(&bwe_, rttMs_, nowUs_, &target);
    } else {
      BweOnRtt(&bwe_, rttMs_, nowUs_);
    }
  }
  minTarget_ = std::min(minTarget_, bwe_.targetBps);
  maxTarget_ = std::max(maxTarget_, bwe_.targetBps);
  if (nowUs_ >= nextSampleUs_) {
    // The link's counter is a running total, so the difference to the last sample is what arrived
    // in these 100 ms: 12,500 bytes make 1 Mbps.
    std::uint64_t delivered = link_.deliveredBytes();
    samples_.push_back({nowUs_, bwe_.targetBps,
                        static_cast<double>(delivered - lastDelivered_) * 8.0 * 1e6 / kSampleIntervalUs});
    lastDelivered_ = delivered;
    nextSampleUs_ += kSampleIntervalUs;
  }
}

void BweSimulation::Run(std::int64_t durationUs) {
  std::int64_t end = nowUs_ + durationUs;
  while (nowUs_ < end) Step();
}

double SecondsUntilTarget(const std::vector<BweSimSample>& samples, std::int64_t fromUs, double rateBps,
                          double fraction) {
  for (const auto& s : samples) {
    if (s.timeUs >= fromUs && s.targetBps >= fraction * rateBps) {
      return static_cast<double>(s.timeUs - fromUs) / 1e6;
    }
  }
  return -1;
}

double MeanUtilisation(const std::vector<BweSimSample>& samples, std::int64_t fromUs, std::int64_t toUs,
                       double rateBps) {
  double sum = 0;
  int n = 0;
  for (const auto& s : samples) {
    if (s.timeUs >= fromUs && s.timeUs < toUs) {
      sum += s.deliveredBps;
      n++;
    }
  }
  // An empty window gives 0 instead of dividing by zero.
  return n ? sum / n / rateBps : 0;
}

double QueueDelayPercentileMs(const std::vector<LinkPacketRecord>& packets, std::int64_t fromUs, std::int64_t toUs,
                              double percentile) {
  std::vector<double> delays;
  for (const auto& p : packets) {
    if (p.sendUs >= fromUs && p.sendUs < toUs) delays.push_back(p.queueDelayMs);
  }
  if (delays.empty()) return 0;
  std::sort(delays.begin(), delays.end());
  // percentile is a fraction: 0.5 of 100 delays picks index 50. The limit keeps 1.0 from running
  // past the end.
  std::size_t index = std::min(delays.size() - 1, static_cast<std::size_t>(percentile * delays.size()));
  return delays[index];
}

double TargetSwing(const std::vector<BweSimSample>& samples, std::int64_t fromUs, std::int64_t toUs) {
  double sum = 0;
  int n = 0;
  double lo = 1e18, hi = 0;
  for (const auto& s : samples) {
    if (s.timeUs >= fromUs && s.timeUs < toUs) {
      sum += s.targetBps;
      n++;
      lo = std::min(lo, static_cast<double>(s.targetBps));
      hi = std::max(hi, static_cast<double>(s.targetBps));
    }
  }
  if (!n) return 0;
  double mean = sum / n;
  // The larger distance from the mean counts. For 4, 4 and 1 Mbps the mean is 3, so the swing is 2
  // / 3.
  return std::max(hi - mean, mean - lo) / mean;
}
