/*
 * Checks how captured sound is cut into encoder frames and stamped, and with it the clock
 * arithmetic and the error line for failed audio calls. A frame is 960 stereo frames, 20 ms at 48
 * kHz, while bufferedSamples counts both channels. Encode drains the whole frames that are
 * buffered and appends the packets to sent_, so a second call in a test adds to the first call's
 * results.
 */
#include "capture/audio/audio_frame_assembler.h"

#include <gtest/gtest.h>

#include <vector>

#include "capture/audio/wasapi_check.h"
#include "tests/capture/audio/audio_test_signals.h"

namespace {

using brindle::AudioFrameAssembler;
using brindle::CeltEncoder;

struct SentPacket {
  int length;
  std::uint32_t timestamp;
};

class AssemblerTest : public ::testing::Test {
 protected:
  void SetUp() override { encoder_ = brindle::CeltEncoderCreate(); }
  void TearDown() override { brindle::CeltEncoderDestroy(encoder_); }

  // The clock returns the same value however often it is asked, so any advance between the stamps
  // of one call comes from the assembler.
  void Encode(std::uint32_t clockNow) {
    assembler_.EncodeFrames(
        encoder_, [clockNow] { return clockNow; },
        [this](const std::uint8_t*, std::int32_t length, std::uint32_t timestamp) {
          sent_.push_back({length, timestamp});
        });
  }

  CeltEncoder* encoder_ = nullptr;
  AudioFrameAssembler assembler_;
  std::vector<SentPacket> sent_;
};

// 2000 = 2 x 960 + 80, and the 80 frames left over are 160 samples across two channels.
TEST_F(AssemblerTest, APacketOf2000FramesGivesTwoFramesAndKeeps160Samples) {
  const std::vector<std::int16_t> tone = brindle::test::StereoTone(2000);
  assembler_.AppendSamples(tone.data(), tone.size());
  Encode(5000);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].length, brindle::kCeltPacketBytes);
  EXPECT_EQ(sent_[1].length, brindle::kCeltPacketBytes);
  EXPECT_EQ(assembler_.bufferedSamples(), 160u);
}

TEST_F(AssemblerTest, SilenceGivesShortPacketsAndStampsAdvanceByOneFrame) {
  // AppendSilence counts frames, whereas AppendSamples above is given the number of samples, twice
  // as many for stereo.
  assembler_.AppendSilence(960 * 4);
  Encode(123456);  // the clock stands still: every stamp after the first is the expected one
  ASSERT_EQ(sent_.size(), 4u);
  for (std::size_t i = 0; i < sent_.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent_[i].length, 3);
    EXPECT_EQ(sent_[i].timestamp, 123456u + 960u * i);
  }
  EXPECT_EQ(assembler_.bufferedSamples(), 0u);
}

TEST_F(AssemblerTest, ClearedSamplesKeepTheTimeline) {
  assembler_.AppendSilence(960);
  Encode(1000);
  assembler_.AppendSilence(100);
  // Drops the 100 frames that are too few for a packet. The next expected stamp stays at 1000 +
  // 960 = 1960.
  assembler_.ClearSamples();
  EXPECT_EQ(assembler_.bufferedSamples(), 0u);
  assembler_.AppendSilence(960);
  Encode(1000 + 960 + 4800);  // 100 ms late: within the 200 ms the stamps bridge
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1].timestamp, 1960u);
}

TEST(NextAudioTimestampTest, Rows) {
  struct Row {
    const char* name;
    std::uint32_t now;
    std::uint32_t expected;
    bool issued;
    std::uint32_t result;
  };
  // Differences are taken modulo 2^32 and read as signed. From 0xFFFFFF00 to 0x100 is 512, within
  // the 9600 that are bridged, so the expected stamp stays. To 0x10000 it is 65,792, so the clock
  // wins. From 0x7FFFFF00 to 0x10 is negative, which counts as behind.
  const Row rows[] = {
      {"first frame takes the clock", 777, 0, false, 777},
      {"on time", 1960, 1960, true, 1960},
      {"ahead by 200 ms is bridged", 1000 + 9600, 1000, true, 1000},
      {"ahead by more jumps to the clock", 1000 + 9601, 1000, true, 10601},
      {"a clock behind never goes back", 500, 1000, true, 1000},
      {"far behind never goes back", 0x00000010, 0x7FFFFF00, true, 0x7FFFFF00},
      {"across the wrap, on time", 0x00000100, 0xFFFFFF00, true, 0xFFFFFF00},
      {"across the wrap, a jump", 0x00010000, 0xFFFFFF00, true, 0x00010000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(brindle::NextAudioTimestamp(row.now, row.expected, row.issued), row.result);
  }
}

TEST(QpcTo48kHzTest, Rows) {
  struct Row {
    std::uint64_t count;
    std::uint64_t frequency;
  };
  // In the rows near 2^63 the product with 48,000 does not fit in 64 bits, so a plain
  // multiplication before the division would give a wrong result.
  const Row rows[] = {
      {0, 10000000},
      {10000000, 10000000},
      {10000001, 10000000},
      {123456789012345, 10000000},
      {999999999, 1000000000},
      {1000000000ull * 3600 * 24 * 365, 1000000000},
      {(1ull << 63) - 1, 10000000},
      {(1ull << 63) - 1, 1000000000},
      {(1ull << 63) + 12345, 1000000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    // Exact: floor(count x 48,000 / frequency) in 128 bits, then the low 32 bits.
    const auto exact = static_cast<std::uint32_t>(static_cast<unsigned __int128>(row.count) * 48000 / row.frequency);
    EXPECT_EQ(brindle::QpcCountTo48kHz(row.count, row.frequency), exact);
  }
  EXPECT_EQ(brindle::QpcCountTo48kHz(10000000, 10000000), 48000u);
}

TEST(CheckWasapiTest, FailureWritesItsLineAndSuccessNothing) {
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(brindle::CheckWasapi(0, "Start system audio"));
  // A positive HRESULT such as 1 is a success too. Failure is the sign bit, which both codes below
  // have set.
  EXPECT_TRUE(brindle::CheckWasapi(1, "Start system audio"));
  EXPECT_FALSE(brindle::CheckWasapi(static_cast<HRESULT>(0x88890004), "Read audio endpoint"));
  EXPECT_FALSE(brindle::CheckWasapi(static_cast<HRESULT>(0x80070490), "Default speaker"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WASAPI: Read audio endpoint (HRESULT 0x88890004)\n"
            "WASAPI: Default speaker (HRESULT 0x80070490)\n");
}

}  // namespace
