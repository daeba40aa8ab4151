// The estimator on the deterministic link simulator: real transport-wide feedback from a
// bottleneck queue with rate, delay, jitter and loss.
#include <gtest/gtest.h>

#include <vector>

#include "tests/rtc/bwe/bwe_simulation.h"
#include "tests/rtc/transport_feedback_writer.h"

namespace {

constexpr std::int64_t kSecond = 1000000;

// Each direction gets half the round trip: rttMs * 500 turns 40 ms into 20,000 us one way. The
// fields not set here keep LinkConfig's defaults.
LinkConfig Link(double rateBps, std::int64_t rttMs, double loss = 0, std::int64_t jitterUs = 0) {
  LinkConfig c;
  c.rateBps = rateBps;
  c.oneWayDelayUs = rttMs * 500;
  c.lossRate = loss;
  c.jitterUs = jitterUs;
  return c;
}

// A sender at the estimator's target and a receiver of our own script: each packet arrives
// after a one-way delay that the test chooses, with feedback every 50 ms.
struct ScriptedPath {
  BandwidthEstimator bwe{};
  std::uint16_t seq = 1;
  std::int64_t nowUs = kSecond;
  std::vector<std::uint32_t> targets;

  ScriptedPath() { BweInit(&bwe, 300000, 25000000); }

  // Each pass of the loop is one 50 ms feedback interval. It sends at the current target, lets
  // delayUs place each arrival, then hands the estimator one feedback packet, so a new target
  // changes the spacing from the next pass on.
  template <typename DelayUs>
  void Run(std::int64_t durationUs, DelayUs delayUs) {
    std::int64_t end = nowUs + durationUs;
    while (nowUs < end) {
      // Send spacing that makes 1,200-byte packets add up to the target. At 4 Mbps it is 2,400 us,
      // which puts 21 packets into an interval.
      const std::int64_t gapUs = static_cast<std::int64_t>(1200 * 8 * 1e6 / bwe.targetBps);
      // Taken before the sends, because arrivals[i] has to describe packet base + i.
      std::uint16_t base = seq;
      std::vector<std::int64_t> arrivals;
      for (std::int64_t t = nowUs; t < nowUs + 50000; t += gapUs) {
        BweOnPacketSent(&bwe, seq++, t, 1200, 0);
        arrivals.push_back(t + delayUs(t));
      }
      nowUs += 50000;
      auto fb = WriteTransportFeedback(1, 2, base, arrivals, 0);
      std::uint32_t target = 0;
      EXPECT_GE(BweOnTransportFeedback(&bwe, fb.data(), static_cast<std::uint32_t>(fb.size()), nowUs + 20000, &target),
                0);
      targets.push_back(bwe.targetBps);
    }
  }
};

}  // namespace

TEST(BweLink, HoldsUnderRisingDelay) {
  ScriptedPath path;
  path.Run(kSecond, [](std::int64_t) { return 20000; });
  std::int64_t riseStart = path.nowUs;
  // The queue grows by 100 ms per second: within a few feedbacks the estimator must stop
  // increasing, and it must not increase again while the delay keeps rising.
  auto rising = [riseStart](std::int64_t t) { return 20000 + (t - riseStart) / 10; };
  // The delay grows from 20 to 50 ms during this run. The target at its end is the ceiling for the
  // next 700 ms.
  path.Run(300000, rising);
  std::uint32_t noticed = path.bwe.targetBps;
  // targets keeps growing across runs, so the check below has to start at the first entry of the
  // second run.
  std::size_t from = path.targets.size();
  path.Run(700000, rising);
  for (std::size_t i = from; i < path.targets.size(); ++i) EXPECT_LE(path.targets[i], noticed) << i;
  EXPECT_NE(path.bwe.controlState, kBweIncrease);
}

TEST(BweLink, CutsOnSustainedOveruse) {
  BweSimulation sim(Link(5000000, 40), 300000, 25000000);
  sim.Run(20 * kSecond);
  // config() gives access to the live settings, and the link reads the rate on each send, so
  // packets sent from now on are served at 2 Mbps.
  sim.link().config().rateBps = 2000000;
  std::int64_t step = sim.nowUs();
  sim.Run(5 * kSecond);
  // Stays -1 when no sample falls below the new rate, which the first check below turns into a
  // failure.
  double cutAfter = -1;
  for (const auto& s : sim.samples()) {
    if (s.timeUs > step && s.targetBps < 2000000) {
      cutAfter = static_cast<double>(s.timeUs - step) / kSecond;
      break;
    }
  }
  EXPECT_GE(cutAfter, 0);
  EXPECT_LT(cutAfter, 2.0);
  EXPECT_EQ(sim.malformedFeedback(), 0);
}

TEST(BweLink, ConvergesNearTheBottleneck) {
  struct Case {
    double rateBps;
    std::int64_t rttMs;
    std::int64_t jitterUs;
  } cases[] = {{5000000, 40, 0}, {2000000, 20, 0}, {8000000, 60, 0}, {5000000, 40, 5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rateBps << " bps, " << c.rttMs << " ms, jitter " << c.jitterUs);
    BweSimulation sim(Link(c.rateBps, c.rttMs, 0, c.jitterUs), 300000, 25000000);
    sim.Run(40 * kSecond);
    // Simulated time starts at 1 s, so 40 s of running end at 41 s. Starting the window at 10 s
    // keeps the ramp-up out of the mean.
    double utilisation = MeanUtilisation(sim.samples(), 10 * kSecond, 41 * kSecond, c.rateBps);
    EXPECT_GT(utilisation, 0.7);
    EXPECT_LE(utilisation, 1.01);
    double sum = 0;
    int n = 0;
    for (const auto& s : sim.samples()) {
      if (s.timeUs >= 10 * kSecond) sum += s.targetBps, n++;
    }
    EXPECT_GT(sum / n, 0.6 * c.rateBps);
    EXPECT_LT(sum / n, 1.3 * c.rateBps);
    EXPECT_EQ(sim.malformedFeedback(), 0);
  }
}

TEST(BweLink, RecoversAfterLossEnds) {
  BweSimulation sim(Link(5000000, 40), 300000, 25000000);
  sim.Run(15 * kSecond);
  sim.link().config().lossRate = 0.25;
  sim.Run(5 * kSecond);
  std::uint32_t during = sim.bwe().targetBps;
  EXPECT_LT(during, 2500000u);
  sim.link().config().lossRate = 0;
  std::int64_t lossEnd = sim.nowUs();
  sim.Run(15 * kSecond);
  // The goal is 0.8 * 5 Mbps = 4 Mbps. A result of -1 would pass the upper limit alone, hence the
  // check against 0 as well.
  double back = SecondsUntilTarget(sim.samples(), lossEnd, 5000000, 0.8);
  EXPECT_GE(back, 0);
  EXPECT_LT(back, 10);
}

TEST(BweLink, StaysWithinItsBounds) {
  // The cases put the link above the maximum, below the minimum, and above a wide range, each with
  // 1 % loss.
  struct Case {
    double rateBps;
    std::uint32_t min, max;
  } cases[] = {{10000000, 500000, 3000000}, {200000, 400000, 25000000}, {50000000, 300000, 25000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rateBps << " bps in [" << c.min << ", " << c.max << "]");
    BweSimulation sim(Link(c.rateBps, 30, 0.01), c.min, c.max);
    sim.Run(20 * kSecond);
    // The extremes are tracked in every simulation step, so a short excursion between two samples
    // counts too.
    EXPECT_GE(sim.minTargetSeen(), c.min);
    EXPECT_LE(sim.maxTargetSeen(), c.max);
  }
}

TEST(BweLink, RebasesAfterAFlatDelayStep) {
  BweSimulation sim(Link(5000000, 40), 300000, 25000000);
  sim.Run(20 * kSecond);
  double before = MeanUtilisation(sim.samples(), 10 * kSecond, 21 * kSecond, 5000000);
  // The path gets 60 ms longer and stays so: a route change, not a queue.
  sim.link().config().oneWayDelayUs += 60000;
  std::int64_t step = sim.nowUs();
  sim.Run(20 * kSecond);
  // Measured against the old base the level would stay at 60 ms or more. Below 50 means that the
  // longer path has become the base.
  EXPECT_LT(sim.bwe().delayLevelMs, 50);
  double after = MeanUtilisation(sim.samples(), step + 5 * kSecond, step + 21 * kSecond, 5000000);
  EXPECT_GT(after, 0.8 * before);
}
