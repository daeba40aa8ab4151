// The estimator's rules one at a time: bounds, feedback parsing, loss cap, delay level,
// threshold, reporting gate and fast start.
#include "rtc/bwe/bandwidth_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "rtc/bwe/bwe_steps.h"
#include "tests/rtc/transport_feedback_writer.h"

namespace {

// A bound of 0 selects the default: 300 kbps at the bottom and 25 Mbps at the top, with a start at
// 4 Mbps.
std::unique_ptr<BandwidthEstimator> MakeEstimator(std::uint32_t minBps = 0, std::uint32_t maxBps = 0) {
  auto e = std::make_unique<BandwidthEstimator>();
  BweInit(e.get(), minBps, maxBps);
  return e;
}

// Returns the estimator's own result, negative for a rejected packet. Callers that don't care
// about the reported target leave it out, and a local variable takes it.
int Feed(BandwidthEstimator* e, const std::vector<std::uint8_t>& packet, std::int64_t nowUs,
         std::uint32_t* target = nullptr) {
  std::uint32_t ignored = 0;
  return BweOnTransportFeedback(e, packet.data(), static_cast<std::uint32_t>(packet.size()), nowUs,
                                target ? target : &ignored);
}

// Sends count packets of 1,200 bytes 1 ms apart from startUs with sequence numbers from firstSeq.
void SendPackets(BandwidthEstimator* e, std::uint16_t firstSeq, int count, std::int64_t startUs) {
  for (int i = 0; i < count; ++i) {
    // The cast lets sequence numbers wrap at 65,536 as they do in the packets.
    BweOnPacketSent(e, static_cast<std::uint16_t>(firstSeq + i), startUs + i * 1000, 1200, 0);
  }
}

// Arrivals 20 ms after each send, with every lostEvery-th... packets listed in lost marked lost.
std::vector<std::int64_t> Arrivals(int count, std::int64_t startUs, const std::vector<int>& lost) {
  std::vector<std::int64_t> a;
  for (int i = 0; i < count; ++i) a.push_back(startUs + i * 1000 + 20000);
  // The entries of lost are positions in this batch, not sequence numbers, and each must be below
  // count.
  for (int i : lost) a[static_cast<std::size_t>(i)] = kFeedbackLost;
  return a;
}

// The first n multiples of step, used to spread losses over a batch: FirstN(12, 8) gives 0, 8, ...
// 88.
std::vector<int> FirstN(int n, int step = 1) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i * step);
  return v;
}

}  // namespace

TEST(BweInit, BoundsAndStart) {
  // The start of 4 Mbps is clamped into the bounds, so a maximum of 2 Mbps starts at 2 Mbps. When
  // the minimum exceeds the maximum, the minimum wins and both become 5 Mbps.
  struct Case {
    std::uint32_t min, max;
    std::uint32_t wantMin, wantMax, wantTarget;
  } cases[] = {
      {300000, 2000000, 300000, 2000000, 2000000},
      {0, 0, 300000, 25000000, 4000000},
      {5000000, 1000000, 5000000, 5000000, 5000000},
      {0, 3000000, 300000, 3000000, 3000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " " << c.max);
    auto e = MakeEstimator(c.min, c.max);
    EXPECT_EQ(e->minBps, c.wantMin);
    EXPECT_EQ(e->maxBps, c.wantMax);
    EXPECT_EQ(e->targetBps, c.wantTarget);
    EXPECT_EQ(e->delayBasedBps, c.wantTarget);
    EXPECT_EQ(e->lastReportedBps, c.wantTarget);
    EXPECT_EQ(e->lossCapBps, c.wantMax);
    EXPECT_DOUBLE_EQ(e->threshold, 12.5);
    EXPECT_EQ(e->detectorState, kBweNormal);
  }
}

TEST(BweInit, SetBoundsClampsAndKeepsZeroBounds) {
  auto e = MakeEstimator(300000, 25000000);
  // A bound of 0 leaves the present one as it is. Lowering the maximum must pull down the
  // delay-based rate, the loss cap and the target together, here from 4, 25 and 4 Mbps to 2 Mbps.
  BweSetBounds(e.get(), 0, 2000000);
  EXPECT_EQ(e->minBps, 300000u);
  EXPECT_EQ(e->maxBps, 2000000u);
  EXPECT_EQ(e->delayBasedBps, 2000000u);
  EXPECT_EQ(e->lossCapBps, 2000000u);
  EXPECT_EQ(e->targetBps, 2000000u);
  BweSetBounds(e.get(), 3000000, 0);  // max below the new min becomes min
  EXPECT_EQ(e->maxBps, 3000000u);
  EXPECT_EQ(e->targetBps, 3000000u);
}

TEST(ClampRateTest, ClampsAndRejectsNaN) {
  EXPECT_EQ(ClampRate(5, 10, 20), 10u);
  EXPECT_EQ(ClampRate(25, 10, 20), 20u);
  // The fraction is cut off, not rounded.
  EXPECT_EQ(ClampRate(15.7, 10, 20), 15u);
  // Comparisons with NaN are false, so plain limit checks would let it through. The lower bound is
  // the expected answer.
  EXPECT_EQ(ClampRate(std::nan(""), 10, 20), 10u);
}

TEST(BweFeedback, MalformedPacketsGiveMinusOne) {
  // Every case below is a copy of this packet with one thing changed, so a rejection can be traced
  // to that change.
  auto good = WriteTransportFeedback(1, 2, 10, {1000, 2000, 3000}, 0);
  auto e = MakeEstimator();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> packet;
  };
  std::vector<Case> cases;
  // The fixed part of the packet, up to the first status chunk, takes 20 bytes. This is one byte
  // short.
  cases.push_back({"short", std::vector<std::uint8_t>(good.begin(), good.begin() + 19)});
  auto fmt1 = good;
  // The top two bits hold the version and the low five the format. 0x81 keeps version 2 but
  // changes format 15 to 1.
  fmt1[0] = 0x81;
  cases.push_back({"fmt 1", fmt1});
  auto pt206 = good;
  pt206[1] = 206;
  cases.push_back({"pt 206", pt206});
  auto version1 = good;
  // Here format 15 stays and the version drops to 1.
  version1[0] = 0x4F;
  cases.push_back({"version 1", version1});
  auto zeroCount = good;
  zeroCount[14] = zeroCount[15] = 0;
  cases.push_back({"status count 0", zeroCount});
  auto bigCount = good;
  // The status count is big-endian, so 5,000 becomes 0x13 0x88.
  bigCount[14] = 5000 >> 8;
  bigCount[15] = 5000 & 0xFF;
  cases.push_back({"status count 5000", bigCount});
  auto zeroRun = good;
  zeroRun[20] = 0x20;  // run-length chunk, symbol 1, run 0
  zeroRun[21] = 0x00;
  cases.push_back({"run of 0", zeroRun});
  auto noChunks = std::vector<std::uint8_t>(good.begin(), good.begin() + 20);
  cases.push_back({"no chunks", noChunks});
  auto shortDeltas = std::vector<std::uint8_t>(good.begin(), good.begin() + 23);  // 3 deltas needed, 1 left
  cases.push_back({"deltas cut", shortDeltas});
  auto badPadding = good;
  // Sets the padding bit. The last byte then gives the padding length, which counts itself and so
  // can't be 0.
  badPadding[0] |= 0x20;
  badPadding.back() = 0;
  cases.push_back({"padding 0", badPadding});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Feed(e.get(), c.packet, 1000000), -1);
  }
  // The same estimator has just refused ten packets and must still accept a good one.
  EXPECT_GE(Feed(e.get(), good, 1000000), 0);
}

TEST(BweFeedback, ChunkKindsAndDeltaSizes) {
  // One-bit vector: 14 statuses, received ones with small deltas; then a large negative delta.
  auto e = MakeEstimator();
  // Packets 100 to 115, one for each status in the hand-built feedback below.
  SendPackets(e.get(), 100, 16, 1000000);
  std::vector<std::uint8_t> p(20, 0);
  p[0] = 0x8F;
  p[1] = 205;
  p[12] = 0;
  p[13] = 100;   // base 100
  p[15] = 16;    // 16 statuses
  p[18] = 1;     // reference time 64 ms
  // One-bit vector chunk: 10 + 14 bits: 1 1 0 1 1 1 1 1 1 1 1 1 1 1 (packet 102 lost).
  p.push_back(0xB7);
  p.push_back(0xFF);
  // Two-bit vector: packet 114 large delta (symbol 2), packet 115 received without delta (symbol 3).
  p.push_back(0xC0 | (2 << 4) | (3 << 2));
  p.push_back(0x00);
  // One delta for each of the 13 packets received in the first chunk; a lost packet has none. A
  // tick is 250 us, so 4 ticks are 1 ms.
  for (int i = 0; i < 13; ++i) p.push_back(4);  // 1 ms deltas
  p.push_back(0xFF);  // -4 ticks: a large (signed) delta
  p.push_back(0xFC);
  while (p.size() % 4) p.push_back(0);
  // The RTCP length counts 32-bit words minus one. The 39 bytes are filled up to 40, which gives
  // 9.
  p[3] = static_cast<std::uint8_t>(p.size() / 4 - 1);
  ASSERT_GE(Feed(e.get(), p, 1100000), 0);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    // In the history, state 1 means reported lost and 2 reported received. Only packet 102, at
    // index 2, was lost.
    int want = i == 2 ? 1 : 2;
    EXPECT_EQ(e->history[(100 + i) % kBweHistorySlots].feedbackState, want);
  }
}

TEST(BweFeedback, ReusedSlotCountsOnceFromTheBitmap) {
  auto e = MakeEstimator();
  SendPackets(e.get(), 10, 1, 1000000);
  SendPackets(e.get(), 4106, 1, 1001000);  // takes slot 10 over
  // The send record of packet 10 is gone, as packet 4106 sits in its slot, yet its arrival still
  // has to count for the loss figures.
  auto late = WriteTransportFeedback(1, 2, 10, {1020000}, 0);
  ASSERT_GE(Feed(e.get(), late, 1100000), 0);
  EXPECT_EQ(e->lossReceived, 1u);
  ASSERT_GE(Feed(e.get(), late, 1150000), 0);
  EXPECT_EQ(e->lossReceived, 1u);  // covered once only
  EXPECT_EQ(e->history[10].sequenceNumber, 4106);
  // Feedback for packet 10 must not mark packet 4106, which has had no feedback yet.
  EXPECT_EQ(e->history[10].feedbackState, 0);
  // A number newer than anything sent is not counted.
  ASSERT_GE(Feed(e.get(), WriteTransportFeedback(1, 2, 8202, {1030000}, 1), 1160000), 0);
  // 8202 also maps to slot 10, as 8202 - 2 * 4096 = 10, so a check of the slot alone wouldn't be
  // enough.
  EXPECT_EQ(e->lossReceived, 1u);
}

TEST(BweLoss, CapFollowsLossFraction) {
  // The first two factors are 1 - loss / 2: 12 % gives 0.94 and 50 % gives 0.75. At 80 % that
  // formula would give 0.60, but the expected factor stops at 0.72.
  struct Case {
    int lost;
    double factor;
  } cases[] = {{12, 0.94}, {50, 0.75}, {80, 0.72}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lost);
    auto e = MakeEstimator();
    std::uint32_t before = e->targetBps;
    SendPackets(e.get(), 1, 100, 1000000);
    std::uint32_t target = 0;
    ASSERT_GE(Feed(e.get(), WriteTransportFeedback(1, 2, 1, Arrivals(100, 1000000, FirstN(c.lost, 100 / c.lost)), 0),
                   1130000, &target),
              0);
    // The cut starts from the target, not from the old cap of 25 Mbps: 4,000,000 * 0.94 =
    // 3,760,000.
    EXPECT_EQ(e->lossCapBps, ClampRate(before * c.factor, e->minBps, e->maxBps));
    EXPECT_EQ(e->targetBps, e->lossCapBps);
    EXPECT_EQ(e->recovering, 1);
    EXPECT_EQ(e->controlState, kBweDecrease);
  }
}

TEST(BweLoss, LowLossLiftsCapAndModerateLossRaisesIt) {
  auto e = MakeEstimator();
  // Set below the maximum so that both a raise and a full lift can be seen.
  e->lossCapBps = 2000000;
  // The arguments are received, then lost: 5 / 105 = 4.8 %. The cap goes from 2 Mbps to 1.35 * 2 +
  // 0.5 = 3.2 Mbps.
  BweLossBasedUpdate(e.get(), 1000000, 100, 5);  // about 4.8 % loss
  EXPECT_EQ(e->lossCapBps, ClampRate(1.35 * 2000000 + 500000, e->minBps, e->maxBps));
  BweLossBasedUpdate(e.get(), 1100000, 199, 1);  // 0.5 %
  EXPECT_EQ(e->lossCapBps, e->maxBps);
}

TEST(BweLoss, FewPacketsWaitForTheWindow) {
  auto e = MakeEstimator();
  e->lossCapBps = 2000000;
  BweLossBasedUpdate(e.get(), 1000000, 10, 5);
  EXPECT_EQ(e->lossCapBps, 2000000u);  // 15 packets, 100 ms: too few to judge
  EXPECT_DOUBLE_EQ(e->lossFraction, 0);
  // This call brings no packets. It shows that the earlier 10 received and 5 lost were kept and
  // are judged once enough time has passed.
  BweLossBasedUpdate(e.get(), 1600000, 0, 0);  // the window has run 600 ms: judged now
  EXPECT_NEAR(e->lossFraction, 5.0 / 15, 1e-9);
}

TEST(BweDelayLevel, FlatHighDelayBecomesTheNewBase) {
  auto e = MakeEstimator();
  std::int64_t t = 1000000;
  // One second at 20 ms sets the base. The level is the delay above that base, so it reads 0.
  for (int i = 0; i < 20; ++i, t += 50000) BweDelayLevelUpdate(e.get(), t, 20000);
  EXPECT_DOUBLE_EQ(e->delayLevelMs, 0);
  BweDelayLevelUpdate(e.get(), t, 80000);
  EXPECT_DOUBLE_EQ(e->delayLevelMs, 60);
  std::int64_t stepUs = t;
  // Checks every 50 ms from 50 to 550 ms after the step, where the old base must still hold.
  while (t - stepUs < 550000) {
    t += 50000;
    BweDelayLevelUpdate(e.get(), t, 80000);
    EXPECT_DOUBLE_EQ(e->delayLevelMs, 60) << (t - stepUs);
  }
  t += 50000;  // 600 ms flat
  BweDelayLevelUpdate(e.get(), t, 80000);
  EXPECT_DOUBLE_EQ(e->delayLevelMs, 0);
  // Measured from the new base of 80 ms, a delay of 81 ms is a level of 1.
  BweDelayLevelUpdate(e.get(), t + 50000, 81000);
  EXPECT_DOUBLE_EQ(e->delayLevelMs, 1);
}

TEST(BweDelayLevel, HighTimeSetAbove95AndClearedAt75) {
  auto e = MakeEstimator();
  BweDelayLevelUpdate(e.get(), 1000000, 10000);
  // The first sample made 10 ms the base, so this one is at level 100. highSinceUs takes the time
  // of the crossing and must keep it while the level stays high; 0 means not high.
  BweDelayLevelUpdate(e.get(), 1100000, 110000);
  EXPECT_EQ(e->highSinceUs, 1100000);
  BweDelayLevelUpdate(e.get(), 1200000, 95000);  // 85: stays set
  EXPECT_EQ(e->highSinceUs, 1100000);
  BweDelayLevelUpdate(e.get(), 1300000, 85000);  // 75: cleared
  EXPECT_EQ(e->highSinceUs, 0);
}

TEST(BweTrendline, ThresholdStaysInBoundsAndIgnoresOutliers) {
  auto e = MakeEstimator();
  // A steep rise: the threshold climbs but never above 600.
  for (int i = 0; i < 2000; ++i) {
    BweTrendlineUpdate(e.get(), 1000 + i * 20.0, 50);
    ASSERT_GE(e->threshold, 6);
    ASSERT_LE(e->threshold, 600);
  }
  // A flat delay: it sinks but never below 6.
  auto f = MakeEstimator();
  for (int i = 0; i < 5000; ++i) {
    BweTrendlineUpdate(f.get(), 1000 + i * 20.0, 0);
    ASSERT_GE(f->threshold, 6);
  }
  // 5,000 flat updates are enough to reach the floor exactly.
  EXPECT_DOUBLE_EQ(f->threshold, 6);
  // A trend of about 1,000 is more than threshold + 15 away: the threshold does not move.
  auto g = MakeEstimator();
  for (int i = 0; i < 4; ++i) BweTrendlineUpdate(g.get(), 1000 + i * 10.0, 0);
  double before = g->threshold;
  g->sampleCount = 59;
  g->smoothedDelayMs = 0;
  BweTrendlineUpdate(g.get(), 1040, 0);  // five samples; force a steep slope through the stored ones
  // The stored samples are overwritten so that the slope is the test's own: four points at 0 ms,
  // then 40 * 1000 / 240 = 167 ms at the fifth.
  g->trendSamples[0] = {0, 0};
  g->trendSamples[1] = {10, 0};
  g->trendSamples[2] = {20, 0};
  g->trendSamples[3] = {30, 0};
  g->trendSamples[4] = {40, 40 * 1000.0 / 240};
  // Read again because the update before the overwrite may have moved the threshold.
  before = g->threshold;
  BweTrendlineUpdate(g.get(), 1050, 0);
  // Proves that the trend really was an outlier. Without this, an unchanged threshold could have
  // other causes.
  EXPECT_GT(g->previousModifiedTrend, before + 15);
  EXPECT_DOUBLE_EQ(g->threshold, before);
}

TEST(BweTrendline, SustainedRiseIsOveruseAndFallIsUnderuse) {
  auto e = MakeEstimator();
  bool overused = false;
  // The delay grows 2 ms in every 10 ms. The loop ends at the first overuse, because the threshold
  // adapts to the trend and a later state could differ.
  for (int i = 0; i < 100 && !overused; ++i) {
    BweTrendlineUpdate(e.get(), 1000 + i * 10.0, 2.0);
    overused = e->detectorState == kBweOverusing;
  }
  EXPECT_TRUE(overused);
  auto f = MakeEstimator();
  for (int i = 0; i < 100; ++i) BweTrendlineUpdate(f.get(), 1000 + i * 10.0, -2.0);
  EXPECT_EQ(f->detectorState, kBweUnderusing);
}

TEST(BweReport, GateOnSizeAndAge) {
  // Changes are relative to the 4 Mbps last reported. +3.75 % waits at 100 ms but passes at 200
  // ms, while +6.25 % and -5.25 % pass after only 10 ms. An unchanged target isn't reported even
  // after 500 ms.
  struct Case {
    std::uint32_t next;
    std::int64_t ageUs;
    int want;
  } cases[] = {
      {4150000, 100000, 0},
      {4150000, 200000, 1},
      {4250000, 10000, 1},
      {4000000, 500000, 0},
      {3790000, 10000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.next << " after " << c.ageUs);
    auto e = MakeEstimator();
    e->lastReportedBps = 4000000;
    e->lastReportUs = 1000000;
    e->targetBps = c.next;
    std::uint32_t out = 0;
    EXPECT_EQ(BweReportTarget(e.get(), 1000000 + c.ageUs, &out), c.want);
    if (c.want) {
      EXPECT_EQ(out, c.next);
      EXPECT_EQ(e->lastReportedBps, c.next);
    }
  }
  // Target and last reported rate are equal after the start, yet the first call has to report.
  auto first = MakeEstimator();
  std::uint32_t out = 0;
  EXPECT_EQ(BweReportTarget(first.get(), 1000000, &out), 1);  // nothing reported yet
}

TEST(BweFastStart, JumpsOnShortRoundTrips) {
  // The jump depends on both inputs. At 10 ms a maximum of 25 Mbps gives 12 Mbps and one of 30
  // Mbps gives 18, while a maximum of 8 Mbps limits it to 8. 25 ms is too long for a jump, and 0
  // ms doesn't count as a short round trip.
  struct Case {
    double rtt;
    std::uint32_t max;
    int want;
    std::uint32_t target;
  } cases[] = {
      {10, 25000000, 1, 12000000}, {10, 30000000, 1, 18000000}, {17, 25000000, 1, 10000000},
      {25, 25000000, 0, 4000000},  {10, 8000000, 1, 8000000},   {0, 25000000, 0, 4000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rtt << " ms, max " << c.max);
    auto e = MakeEstimator(300000, c.max);
    std::uint32_t target = 0;
    EXPECT_EQ(BweRttFastStart(e.get(), c.rtt, 1000000, &target), c.want);
    EXPECT_EQ(e->targetBps, c.target);
    if (c.want) {
      EXPECT_EQ(target, c.target);
      // The jump counts as a report, so the reporting gate measures later changes from the new
      // rate.
      EXPECT_EQ(e->lastReportedBps, c.target);
      EXPECT_EQ(BweRttFastStart(e.get(), c.rtt, 1100000, &target), 0);  // already there
    }
  }
}

TEST(BweFastStart, NotOnceDelaySamplesArrived) {
  auto e = MakeEstimator();
  // One delay sample, or a recovery in progress as below, is enough to rule out the jump, even at
  // 5 ms.
  e->sampleCount = 1;
  std::uint32_t target = 0;
  EXPECT_EQ(BweRttFastStart(e.get(), 5, 1000000, &target), 0);
  auto f = MakeEstimator();
  f->recovering = 1;
  EXPECT_EQ(BweRttFastStart(f.get(), 5, 1000000, &target), 0);
}

TEST(BweRtt, WindowedMinimumAndFactor) {
  auto e = MakeEstimator();
  BweOnRtt(e.get(), 60, 1000000);
  EXPECT_DOUBLE_EQ(e->filteredMinRttMs, 60);
  BweOnRtt(e.get(), 50, 2000000);
  EXPECT_DOUBLE_EQ(e->filteredMinRttMs, 50);
  BweOnRtt(e.get(), 70, 6000000);  // new window: previous minimum 50 still counts
  EXPECT_DOUBLE_EQ(e->filteredMinRttMs, 50);
  // The factor follows the windowed minimum of 50 ms, not the latest 70 ms. It reaches 1 once the
  // minimum is 80 ms.
  EXPECT_NEAR(BweRttFactor(e.get()), 0.5, 1e-9);
  BweOnRtt(e.get(), 80, 17000000);  // 11 s later: the old window is forgotten
  EXPECT_DOUBLE_EQ(e->filteredMinRttMs, 80);
  EXPECT_DOUBLE_EQ(BweRttFactor(e.get()), 1);
  // Negative and NaN round trips must leave the latest value untouched.
  BweOnRtt(e.get(), -1, 18000000);
  BweOnRtt(e.get(), std::nan(""), 18000000);
  EXPECT_DOUBLE_EQ(e->latestRttMs, 80);
}

TEST(BweRates, WindowedRateAndSmoothing) {
  BweRateRing ring{};
  double rate = 0;
  // Eleven samples 10 ms apart span 100 ms. The first only opens the span, so 12,500 bytes in 0.1
  // s make 1 Mbps.
  for (int i = 0; i <= 10; ++i) ring.samples[ring.next++] = {1000000 + i * 10000, 1250}, ring.count++;
  WindowedRate(&ring, 1100000, 350000, true, &rate);
  EXPECT_NEAR(rate, 1000000, 1);  // 10 x 1,250 bytes after the first sample in 100 ms
  WindowedRate(&ring, 1100000, 350000, true, &rate);
  EXPECT_NEAR(rate, 1000000, 1);
  // A rate of 0 is replaced outright, as the first call above shows, but an existing one is
  // smoothed: 0.45 * 2 + 0.55 * 1 = 1.45 Mbps.
  double old = 2000000;
  WindowedRate(&ring, 1100000, 350000, true, &old);
  EXPECT_NEAR(old, 0.45 * 2000000 + 0.55 * 1000000, 1);
  double tooShort = 0;
  WindowedRate(&ring, 1030000, 350000, false, &tooShort);
  EXPECT_EQ(tooShort, 0);  // a 30 ms span says nothing yet
}

TEST(BweRates, ContinuousSenderGetsASendRate) {
  // A packet every millisecond never leaves a 20 ms gap: the samples must still be cut every
  // 20 ms so that the rate is measured (4,000 bytes per 20 ms = 1.6 Mbps).
  auto e = MakeEstimator();
  for (int i = 0; i <= 400; ++i) BweOnPacketSent(e.get(), static_cast<std::uint16_t>(i), 1000000 + i * 1000, 200, 0);
  EXPECT_NEAR(e->sendRate, 1600000, 100000);
  // 400 ms cut every 20 ms make about 20 samples. The limit of 10 leaves room for different
  // cutting.
  EXPECT_GT(e->sent.count, 10);
}
