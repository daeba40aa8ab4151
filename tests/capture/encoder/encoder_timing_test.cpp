// The encoder's arithmetic against the tables it must meet: GOP sizes, profile ladders, input
// durations and sample times, the repeat stretch, the stamp of moved outputs, and the error text.
#include <gtest/gtest.h>

#include <string>

#include "capture/encoder/encoder_timing.h"
#include "capture/encoder/mf_hresult.h"

namespace brindle {
namespace {

// The HEVC rows fit 240 frames per fps with a limit of 7200: 25 gives 6000, while 60 would give
// 14,400 and is cut. H.264 uses four seconds of frames, and fps 0 counts as 1.
TEST(EncoderGopSize, FollowsCodecAndRate) {
  struct Case {
    bool hevc;
    int fps;
    std::uint32_t gop;
  } cases[] = {{true, 60, 7200}, {true, 25, 6000}, {false, 60, 240}, {false, 30, 120}, {true, 0, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fps) + (c.hevc ? " hevc" : " h264"));
    EXPECT_EQ(EncoderGopSize(c.hevc, c.fps), c.gop);
  }
}

// A lower request starts further down the same list and never climbs to a higher profile; an
// unknown value such as 7 is treated like 0.
TEST(H264ProfileLadder, StartsAtTheRequestedProfile) {
  EXPECT_EQ(H264ProfileLadder(2), (std::vector<std::uint32_t>{100, 77, 256, 66}));
  EXPECT_EQ(H264ProfileLadder(1), (std::vector<std::uint32_t>{77, 256, 66}));
  EXPECT_EQ(H264ProfileLadder(0), (std::vector<std::uint32_t>{256, 66}));
  EXPECT_EQ(H264ProfileLadder(7), (std::vector<std::uint32_t>{256, 66}));
}

// Stamps are 90 kHz ticks, durations 100 ns units: 9000 ticks are 1,000,000 units. A regular frame
// stops at twice the nominal 166,666, a repeat at 2,500,000. Equal or backward stamps get the
// nominal span. In the wrap case the unsigned difference is 0x400 + 0x1DC = 1500 ticks, one frame.
TEST(NextSampleTiming, DurationsClampToTheNominalAndLongestSpans) {
  struct Case {
    const char* name;
    int fps;
    bool repeat;
    std::uint32_t last, now;
    std::int64_t duration;
  } cases[] = {
      {"100 ms apart, regular", 60, false, 90000, 99000, 333332},
      {"100 ms apart, repeat", 60, true, 90000, 99000, 1000000},
      {"one frame apart", 60, false, 90000, 91500, 166666},
      {"a second apart, repeat", 60, true, 90000, 180000, 2500000},
      {"backwards", 60, false, 90000, 80000, 166666},
      {"equal", 60, true, 90000, 90000, 166666},
      {"fps 0 counts as 1", 0, false, 0, 9000, 10000000},
      {"across the 32-bit wrap", 60, false, 0xFFFFFC00u, 0x000001DCu, 166666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a previous input the stamp does not matter: time starts at 0 with the nominal
    // duration.
    const SampleTiming first = NextSampleTiming(c.fps, c.repeat, false, c.last, 0, 0);
    EXPECT_EQ(first.sampleTime, 0);
    EXPECT_EQ(first.duration, NominalDuration(c.fps));
    // The new sample time is the previous one, 5000, plus the new duration, so sample times rise
    // even when the stamps go backwards.
    const SampleTiming next = NextSampleTiming(c.fps, c.repeat, true, c.now, c.last, 5000);
    const std::int64_t expected = std::max<std::int64_t>(c.duration, NominalDuration(c.fps));
    EXPECT_EQ(next.duration, expected);
    EXPECT_EQ(next.sampleTime, 5000 + expected);
  }
}

// The rate grows with the duration: 4,000,000 * 1,000,000 / 166,666 = 24,000,096, slightly over
// six-fold because the nominal span is itself rounded down.
TEST(StretchedBitrate, SlowRepeatsKeepTheBitsPerFrame) {
  const std::int64_t nominal = NominalDuration(60);
  EXPECT_EQ(StretchedBitrate(4'000'000, false, true, 1'000'000, nominal), 24'000'096);  // six-fold
  EXPECT_EQ(StretchedBitrate(4'000'000, true, true, 1'000'000, nominal), 4'000'000);    // not on Intel
  EXPECT_EQ(StretchedBitrate(4'000'000, false, false, 333'332, nominal), 4'000'000);    // regular frame
  EXPECT_EQ(StretchedBitrate(4'000'000, false, true, nominal, nominal), 4'000'000);
  EXPECT_EQ(StretchedBitrate(4'000'000, false, true, 2'500'000, nominal), 32'000'000);    // eight times at most
  EXPECT_EQ(StretchedBitrate(20'000'000, false, true, 2'500'000, nominal), 100'000'000);  // and 100 Mb/s
  // Above 100 Mb/s the ceiling is the target itself, not below it.
  EXPECT_EQ(StretchedBitrate(150'000'000, false, true, 1'000'000, nominal), 150'000'000);
  // Eight times this target is 16,000,000,000, too large for 32 bits, so the product must be
  // formed in 64 bits before the ceiling brings it back.
  EXPECT_EQ(StretchedBitrate(2'000'000'000, false, true, 2'500'000, nominal), 2'000'000'000);
}

TEST(UnmatchedOutputTimestamp, MapsThroughTheNewestInput) {
  // An input stamped 10 s into the stream at sample time 5,000,000 on the encoder's clock.
  const std::uint64_t newest = 900'000;
  EXPECT_EQ(UnmatchedOutputTimestamp(true, newest, 5'000'000, 5'000'000 - 70), newest);  // truncated toward zero
  // Sample time turns into ticks as units * 9 / 1000: -166,666 gives -1499.994, cut to -1499.
  // Rounding down would give -1500, and would turn the -70 above into -1 instead of 0.
  EXPECT_EQ(UnmatchedOutputTimestamp(true, newest, 5'000'000, 5'000'000 - 166'666), newest - 1499);
  // The 32-bit RTP clock wraps.
  EXPECT_EQ(UnmatchedOutputTimestamp(true, 0xFFFFFFF0u, 0, 10'000), 0x00000000u + 10'000 * 9 / 1000 - 0x10);
  // With no input to relate to, the sample time alone is converted: one second is 90,000 ticks.
  EXPECT_EQ(UnmatchedOutputTimestamp(false, 0, 0, 10'000'000), 90'000u);
}

// Any success code passes, S_FALSE included, and leaves the error text alone. A null error pointer
// is allowed on failure.
TEST(CheckMfHresult, UpperCaseHexAndAtMost127Characters) {
  std::string error = "untouched";
  EXPECT_TRUE(CheckMfHresult(S_OK, "MFStartup", &error));
  EXPECT_TRUE(CheckMfHresult(S_FALSE, "MFStartup", &error));
  EXPECT_EQ(error, "untouched");
  EXPECT_FALSE(CheckMfHresult(static_cast<HRESULT>(0xC00D36B4), "SetInputType", &error));
  EXPECT_EQ(error, "SetInputType (HRESULT 0xC00D36B4)");
  EXPECT_FALSE(CheckMfHresult(E_FAIL, "SetOutputType [" + std::string(200, 'N') + "]", &error));
  EXPECT_EQ(error.size(), 127u);
  // The opening "SetOutputType [" takes 15 characters, leaving 112 of the 200 letters; the cut
  // also drops the HRESULT at the end.
  EXPECT_EQ(error, "SetOutputType [" + std::string(112, 'N'));
  EXPECT_FALSE(CheckMfHresult(E_FAIL, "no text", nullptr));
}

}  // namespace
}  // namespace brindle
