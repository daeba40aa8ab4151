// The codec-setting writes per encode adapter, in order, against the encoder's table.
#include <gtest/gtest.h>

#include "capture/encoder/codec_settings.h"

namespace brindle {
namespace {

using S = CodecSetting;

// The expected lists are whole and ordered, so an extra, missing or swapped write fails the case.
// The two adapter flags pick the list: the first caps the maximum at a fixed 100,000,000 and
// writes no buffer size, the second adds a minimum QP of 20.
TEST(CodecSettings, BeforeTheTypesPerVendor) {
  struct Case {
    const char* vendor;
    EncodeAdapterKind adapter;
    std::vector<CodecSettingWrite> writes;
  } cases[] = {
      {"Intel 0x8086",
       {true, false},
       {{S::kRateControlMode, 1}, {S::kMaxBitRate, 100'000'000}, {S::kMeanBitRate, 8'000'001},
        {S::kLowLatency, 1}, {S::kBPictureCount, 0}, {S::kGopSize, 240}, {S::kQualityVsSpeed, 50}}},
      {"NVIDIA 0x10DE",
       {false, true},
       {{S::kRateControlMode, 1}, {S::kMinQp, 20}, {S::kBufferSize, 4'000'000}, {S::kMeanBitRate, 8'000'001},
        {S::kMaxBitRate, 8'000'001}, {S::kLowLatency, 1}, {S::kBPictureCount, 0}, {S::kGopSize, 240},
        {S::kQualityVsSpeed, 50}}},
      {"other",
       {false, false},
       {{S::kRateControlMode, 0}, {S::kBufferSize, 4'000'000}, {S::kMeanBitRate, 8'000'001},
        {S::kMaxBitRate, 8'000'001}, {S::kLowLatency, 1}, {S::kBPictureCount, 0}, {S::kGopSize, 240},
        {S::kQualityVsSpeed, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    // The bitrate is odd on purpose: its half, 4,000,000.5, must come out as a buffer size of
    // 4,000,000, while the mean rate keeps the odd 1.
    EXPECT_EQ(SettingsBeforeTypes(c.adapter, 8'000'001, 240), c.writes);
  }
}

// This second round leaves out B-picture count, GOP size and speed, and puts low latency ahead of
// the mean rate instead of behind it.
TEST(CodecSettings, AfterTheInputTypePerVendor) {
  EXPECT_EQ(SettingsAfterInputType({true, false}, 6'000'000),
            (std::vector<CodecSettingWrite>{{S::kRateControlMode, 1}, {S::kMaxBitRate, 100'000'000},
                                            {S::kLowLatency, 1}, {S::kMeanBitRate, 6'000'000}}));
  EXPECT_EQ(SettingsAfterInputType({false, true}, 6'000'000),
            (std::vector<CodecSettingWrite>{{S::kRateControlMode, 1}, {S::kMinQp, 20}, {S::kBufferSize, 3'000'000},
                                            {S::kLowLatency, 1}, {S::kMeanBitRate, 6'000'000},
                                            {S::kMaxBitRate, 6'000'000}}));
  // With neither flag set the buffer size is not written again here, though the first round does
  // write it.
  EXPECT_EQ(SettingsAfterInputType({false, false}, 6'000'000),
            (std::vector<CodecSettingWrite>{{S::kRateControlMode, 0}, {S::kLowLatency, 1},
                                            {S::kMeanBitRate, 6'000'000}, {S::kMaxBitRate, 6'000'000}}));
}

TEST(CodecSettings, BufferOfATinyBitrateIsOne) {
  // Half of 1 is 0 in integers, so the buffer size needs a floor of 1. Index 1 is that write only
  // for an adapter with neither flag.
  EXPECT_EQ(SettingsBeforeTypes({}, 1, 240)[1], (CodecSettingWrite{S::kBufferSize, 1}));
  EXPECT_TRUE(BitrateWrites(false, 0).empty());
}

}  // namespace
}  // namespace brindle
