/*
 * Pins down the timing rules of the capture pipeline with tables of inputs and expected results,
 * from restart delays and idle repeats to timestamps, wait budgets and due times. The functions
 * get their history as arguments, such as the previous timestamp or due time, so the cases need no
 * threads or sleeps and don't depend on one another. Several cases sit right on a limit or a
 * rounding step, so a changed comparison or division shows up here.
 */
#include "capture/pipeline/pipeline_timing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brindle {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(PipelineTiming, RestartDelayGrowsWithConsecutiveRestarts) {
  // The index is the restart count: 0 to 2 have no delay, 3 to 5 wait 50 ms and 6 to 8 wait 150
  // ms.
  const int expected[] = {0, 0, 0, 50, 50, 50, 150, 150, 150};
  for (int count = 0; count < 9; ++count) {
    SCOPED_TRACE(count);
    EXPECT_EQ(RestartDelayMs(count), expected[count]);
  }
}

TEST(PipelineTiming, IdleRepeatIntervalFollowsTheCounter) {
  // A higher counter means a shorter wait. Values below 0 are treated like 0 (250 ms) and values
  // above 6 stay at 35 ms.
  const struct {
    int counter;
    int ms;
  } cases[] = {{-3, 250}, {0, 250}, {1, 150}, {2, 120}, {3, 95}, {4, 70}, {5, 50}, {6, 35}, {7, 35}, {100, 35}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter);
    EXPECT_EQ(IdleRepeatInterval(c.counter), c.ms);
  }
}

TEST(PipelineTiming, HresultFromWin32) {
  // 170 is 0xAA, put into the low 16 bits of 0x80070000. The casts are needed because an HRESULT
  // is signed and these values are negative.
  EXPECT_EQ(static_cast<std::uint32_t>(HresultFromWin32(170)), 0x800700AAu);
  EXPECT_EQ(static_cast<std::uint32_t>(HresultFromWin32(5)), 0x80070005u);
  EXPECT_EQ(static_cast<std::uint32_t>(HresultFromWin32(0x12345)), 0x80072345u);  // only the low 16 bits
  // Zero stays success instead of becoming 0x80070000, and a negative value comes back unchanged,
  // as an HRESULT already.
  EXPECT_EQ(HresultFromWin32(0), 0);
  EXPECT_EQ(HresultFromWin32(-5), -5);
}

TEST(PipelineTiming, SmoothingSnapsANewFrameTowardsTheCadence) {
  const double p = 1000000.0;
  const double u = 1000000.0 / 60;
  // 17.0 ms after p at 60 fps: p + U + 0.05 (17,000 - U).
  EXPECT_NEAR(SmoothTimestampUs(p + 17000, p, true, true, 60), p + u + 0.05 * (17000 - u), 1e-6);
  EXPECT_NEAR(SmoothTimestampUs(p + 17000, p, true, true, 60) - p, 16666.7 + 0.05 * 333.3, 0.05);
  // At the edges of +-45 % the cadence still holds.
  EXPECT_NEAR(SmoothTimestampUs(p + u * 1.45, p, true, true, 60), p + u + 0.05 * 0.45 * u, 1e-6);
  // 0.55 U is 7,500 us early, of which 5 % (375 us) is kept: the result is p + 16,291.7 us.
  EXPECT_NEAR(SmoothTimestampUs(p + u * 0.55, p, true, true, 60), p + u - 0.05 * 0.45 * u, 1e-6);
}

TEST(PipelineTiming, SmoothingOutsideTheWindowOnlyMovesForward) {
  const double p = 5000000.0;
  const double u = 1000000.0 / 60;
  // Outside the window the raw timestamp is used, but at least 1,000 us after p, so the output
  // keeps rising: p - 5000 comes out as p + 1000. At 1.46 U the frame keeps its full 24,333 us,
  // where smoothing would have given about 17,050.
  const struct {
    const char* name;
    double ts;
    bool newFrame;
    bool fpsUnchanged;
    double expected;
  } cases[] = {
      {"late beyond 45 %", p + u * 1.46, true, true, p + u * 1.46},
      {"early beyond 45 %", p + u * 0.54, true, true, p + u * 0.54},
      {"too close", p + 300, true, true, p + 1000},
      {"repeat on cadence", p + u, false, true, p + u},
      {"repeat too close", p + 200, false, true, p + 1000},
      {"changed fps", p + u, true, false, p + u},
      {"went backwards", p - 5000, true, true, p + 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(SmoothTimestampUs(c.ts, p, c.newFrame, c.fpsUnchanged, 60), c.expected, 1e-6);
  }
  // Without a previous timestamp there is nothing to smooth against, so the value passes through
  // exactly.
  EXPECT_EQ(SmoothTimestampUs(1234.5, std::nullopt, true, true, 60), 1234.5);
}

TEST(PipelineTiming, RtpTimestampWrapsAt32Bits) {
  EXPECT_EQ(RtpTimestampOf(0), 0u);
  EXPECT_EQ(RtpTimestampOf(1000000.9), 90000u);  // whole microseconds
  // The cut to whole microseconds comes first: 11 gives 0.99 ticks and so 0, where 11.999 would
  // have given 1.08 and so 1.
  EXPECT_EQ(RtpTimestampOf(11.999), 0u);         // 11 us x 90 / 1000
  // 2^32 ticks of 90 kHz are 47,721,858,844.44 us; past that the value starts again from 0.
  const double wrapUs = 4294967296.0 * 1000 / 90;
  EXPECT_EQ(RtpTimestampOf(std::floor(wrapUs) - 100), static_cast<std::uint32_t>((47721858844ull - 100) * 90 / 1000));
  EXPECT_EQ(RtpTimestampOf(std::ceil(wrapUs) + 1000), static_cast<std::uint32_t>((47721858845ull + 1000) * 90 / 1000));
  // The exact value is 90 ticks, 4,294,967,386 less 2^32, which tells a wrap from a clamp at the
  // top.
  EXPECT_LT(RtpTimestampOf(std::ceil(wrapUs) + 1000), 100u);
}

TEST(PipelineTiming, KeepEncoderRule) {
  // An encoder is kept when the new rate lies between half its own rate and that rate, both
  // included, and the CPU flag is the same: 60 covers 30 but not 29, and 30 doesn't cover 31.
  const struct {
    int encoderFps;
    bool encoderCpu;
    int fps;
    bool cpu;
    bool keeps;
  } cases[] = {
      {60, false, 60, false, true},  {60, false, 30, false, true},  {60, false, 29, false, false},
      {30, false, 61, false, false}, {30, false, 31, false, false}, {30, false, 15, false, true},
      {60, false, 60, true, false},  {60, true, 60, false, false},  {60, true, 45, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.encoderFps << " -> " << c.fps << " cpu " << c.encoderCpu << c.cpu);
    EXPECT_EQ(KeepsEncoder(c.encoderFps, c.encoderCpu, c.fps, c.cpu), c.keeps);
  }
}

TEST(PipelineTiming, CaptureWaitBudget) {
  // With no frame yet a wanted keyframe can't be served, so the wait stays 100 ms; once there is a
  // frame, the request cuts it to 0. Otherwise the wait is the rest of the idle interval, capped
  // by the frame interval and by 16 ms: 250 - 1 leaves 249, cut to 8 by 8,333 us. A rest of 4.5 ms
  // rounds down to 4, but 0.1 ms is raised to 1 instead of 0.
  const struct {
    const char* name;
    CaptureWaitInput input;
    int budget;
  } cases[] = {
      {"before the first frame", {.haveFrame = false, .keyframeRequested = true}, 100},
      {"keyframe wanted", {.haveFrame = true, .keyframeRequested = true, .sinceLastEncodeUs = 1000}, 0},
      {"never encoded", {.haveFrame = true}, 0},
      {"idle interval passed", {.haveFrame = true, .sinceLastEncodeUs = 35000, .idleIntervalMs = 35}, 0},
      {"capped by the interval",
       {.haveFrame = true, .sinceLastEncodeUs = 1000, .idleIntervalMs = 250, .frameIntervalUs = 16666},
       16},
      {"capped at 16 ms at low rates",
       {.haveFrame = true, .sinceLastEncodeUs = 1000, .idleIntervalMs = 250, .frameIntervalUs = 100000},
       16},
      {"capped at 8 ms at 120 fps",
       {.haveFrame = true, .sinceLastEncodeUs = 1000, .idleIntervalMs = 250, .frameIntervalUs = 8333},
       8},
      {"remaining whole milliseconds",
       {.haveFrame = true, .sinceLastEncodeUs = 30500, .idleIntervalMs = 35, .frameIntervalUs = 16666},
       4},
      {"at least 1 ms", {.haveFrame = true, .sinceLastEncodeUs = 34900, .idleIntervalMs = 35}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaptureWaitBudgetMs(c.input), c.budget);
  }
}

TEST(PipelineTiming, NextDueTime) {
  const PipelineClock::time_point base{};
  const auto at = [&](int us) { return base + microseconds(us); };
  const std::int64_t interval = 33333;  // 30 fps
  // At the refresh rate a new frame is due three quarters of an interval after its capture.
  EXPECT_EQ(NextDueTime({.now = at(1000),
                         .captureTime = at(0),
                         .frameIntervalUs = 16666,
                         .fps = 60,
                         .refreshRate = 60,
                         .newFrame = true}),
            at(12499));
  // 59 fps is close enough to a 60 Hz refresh to take the same path: 16,666 x 3 / 4 is 12,499 in
  // whole microseconds.
  EXPECT_EQ(NextDueTime({.now = at(1000),
                         .captureTime = at(0),
                         .frameIntervalUs = 16666,
                         .fps = 59,
                         .refreshRate = 60,
                         .newFrame = true}),
            at(12499));
  // Below it the previous due time steps on by one interval while it is near.
  EXPECT_EQ(NextDueTime({.now = at(40000),
                         .captureTime = at(39000),
                         .frameIntervalUs = interval,
                         .fps = 30,
                         .refreshRate = 60,
                         .newFrame = true,
                         .previousFps = 30,
                         .previousDue = at(33333)}),
            at(66666));
  // ... and restarts from the capture time when it drifted beyond two intervals, or the rate moved.
  EXPECT_EQ(NextDueTime({.now = at(200000),
                         .captureTime = at(199000),
                         .frameIntervalUs = interval,
                         .fps = 30,
                         .refreshRate = 60,
                         .newFrame = true,
                         .previousFps = 30,
                         .previousDue = at(100000)}),
            at(199000 + 33333));
  // The old due time is near enough, but it was set for 60 fps, so it is dropped: 39,000 + 33,333
  // gives 72,333 instead of 66,666.
  EXPECT_EQ(NextDueTime({.now = at(40000),
                         .captureTime = at(39000),
                         .frameIntervalUs = interval,
                         .fps = 30,
                         .refreshRate = 60,
                         .newFrame = true,
                         .previousFps = 60,
                         .previousDue = at(33333)}),
            at(39000 + 33333));
  // A repeat at the refresh rate keeps the cadence instead of the early capture.
  EXPECT_EQ(NextDueTime({.now = at(20000),
                         .captureTime = at(19000),
                         .frameIntervalUs = 16666,
                         .fps = 60,
                         .refreshRate = 60,
                         .newFrame = false,
                         .previousFps = 60,
                         .previousDue = at(16666)}),
            at(33332));
  // A display reporting no refresh rate counts as 60 Hz (the caller's job); a low rate never snaps.
  EXPECT_EQ(NextDueTime({.now = at(1000),
                         .captureTime = at(0),
                         .frameIntervalUs = 100000,
                         .fps = 10,
                         .refreshRate = 60,
                         .newFrame = true}),
            at(100000));
}

}  // namespace
}  // namespace brindle
