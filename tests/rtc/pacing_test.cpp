// Pacing rate and burst from the estimator's state, and the budget's refill.
#include "rtc/pacing.h"

#include <gtest/gtest.h>

#include <memory>

TEST(PacingLimits, RateAndBurstTable) {
  struct Case {
    const char* name;
    std::uint32_t target;
    int state;  // 0 normal, 1 overusing, 2 decreasing, 3 recovering
    double rtt;
    double rate, burst;
  } cases[] = {
      {"4 Mbps, short path", 4000000, 0, 5, 10000000, 262144},
      {"4 Mbps, long path", 4000000, 0, 30, 10000000, 12288},
      {"unmeasured RTT counts as short", 4000000, 0, 0, 10000000, 262144},
      {"600 kbps overusing", 600000, 1, 30, 1000000, 8192},
      {"600 kbps decreasing", 600000, 2, 5, 1000000, 8192},
      {"20 Mbps decreasing", 20000000, 2, 5, 25000000, 46875},
      {"8 Mbps decreasing", 8000000, 2, 5, 10000000, 24576},
      {"40 Mbps decreasing", 40000000, 2, 5, 50000000, 93750},
      {"recovering 2 Mbps short", 2000000, 3, 5, 3500000, 17500},
      {"recovering 20 Mbps long", 20000000, 3, 30, 35000000, 12288},
      {"low target normal", 300000, 0, 5, 2500000, 262144},
      {"no target yet", 0, 0, 30, 10000000, 12288},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = std::make_unique<BandwidthEstimator>();
    BweInit(e.get(), 0, 0);
    e->targetBps = c.target;
    if (c.state == 1) e->detectorState = kBweOverusing;
    if (c.state == 2) e->controlState = kBweDecrease;
    if (c.state == 3) e->recovering = 1;
    double rate = 0, burst = 0;
    PacingLimitsFor(e.get(), c.rtt, &rate, &burst);
    EXPECT_DOUBLE_EQ(rate, c.rate);
    EXPECT_DOUBLE_EQ(burst, c.burst);
  }
}

TEST(PacingRefill, FirstFullThenCappedAt50Ms) {
  PacerState p{};
  PacerRefill(&p, 1000000, 8000000, 100000);
  EXPECT_DOUBLE_EQ(p.budgetBytes, 100000);
  p.budgetBytes = -90000;
  PacerRefill(&p, 1010000, 8000000, 100000);  // 10 ms at 1 MB/s
  EXPECT_DOUBLE_EQ(p.budgetBytes, -80000);
  PacerRefill(&p, 1210000, 8000000, 100000);  // 200 ms: only 50 ms worth
  EXPECT_DOUBLE_EQ(p.budgetBytes, -30000);
  PacerRefill(&p, 1410000, 8000000, 100000);
  EXPECT_DOUBLE_EQ(p.budgetBytes, 20000);
  PacerRefill(&p, 1460000, 8000000, 100000);
  PacerRefill(&p, 1510000, 8000000, 100000);  // never above the burst
  EXPECT_DOUBLE_EQ(p.budgetBytes, 100000);
  p.budgetBytes = 0;
  PacerRefill(&p, 1400000, 8000000, 100000);  // a clock step back adds nothing
  EXPECT_DOUBLE_EQ(p.budgetBytes, 0);
}
