// The software H.264 encoder end to end: CPU NV12 frames through the system encoder transform,
// read back by ffprobe and ffmpeg (profile, size, picture types, IDRs with their parameter sets,
// colour signalling, level, clean decode, PSNR beside ffmpeg's own libx264, rate control).
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "capture/encoder/encoder_selection.h"
#include "capture/encoder/mf_video_encoder.h"
#include "tests/capture/encoder/nv12_frames.h"
#include "tests/capture/encoder/stream_oracle.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

// One callback's output, copied so that the tests can examine it after the encoder is gone.
// Timestamps are in 90 kHz ticks.
struct EncodedUnit {
  std::vector<std::uint8_t> bytes;
  std::uint64_t timestamp = 0;
  bool keyframe = false;
};

struct Row {
  // Passed to Create, and also picks the matching libx264 tools below: 2 is High, 1 is Main, 0 is
  // Constrained Baseline.
  int profileIndex;
  int width, height, fps;
  std::int32_t bitrate;
  const char* profile;
  int maxLevel;  // 0: the row's bitrate does not fit a level worth checking
};

// Runs the same checks for each row: Encode produces our units and the raw input file, and the
// test then judges both against ffmpeg.
class SoftwareEncoder : public ::testing::TestWithParam<Row> {
 protected:
  static constexpr int kFrames = 30;
  // Must lie between 1 and kFrames - 1, so that the forced IDR is a different frame from the
  // opening one and is really reached.
  static constexpr int kForcedIdr = 17;

  // Encodes kFrames busy frames and writes the same frames to `raw`, which later feeds libx264 and
  // the PSNR reference. It uses EXPECT rather than ASSERT because a fatal assertion needs a
  // function returning void.
  std::vector<EncodedUnit> Encode(const Row& row, const std::filesystem::path& raw) {
    MfVideoEncoder encoder;
    std::string error;
    EXPECT_TRUE(encoder.Create(nullptr, "h264_mf_software", row.width, row.height, row.fps, row.bitrate, nullptr,
                               &error, row.profileIndex))
        << error;
    EXPECT_EQ(encoder.FriendlyName(), "H264 Encoder MFT");
    std::ofstream input(raw, std::ios::binary);
    std::vector<EncodedUnit> units;
    // Captures `units` by reference, so it may only be called while this function runs. The bytes
    // are copied into the unit here.
    const EncodedFrameCallback output = [&](const EncodedVideoFrame& frame) {
      units.push_back({{frame.data, frame.data + frame.size}, frame.timestamp, frame.keyframe});
    };
    for (int i = 0; i < kFrames; ++i) {
      // Busy frames make the rate control spend its budget on every frame; a mostly idle desktop
      // leaves x264's sliced-thread VBV free to vary from run to run.
      const auto frame = test::BusyNv12Frame(row.width, row.height, i);
      input.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
      // Starts away from zero, so a stamp that was lost or restarted at zero shows up. At 30 fps
      // frame 17 gets 900,000 + 51,000 = 951,000.
      const std::uint32_t timestamp = 900'000 + static_cast<std::uint32_t>(i * 90000 / row.fps);
      EXPECT_TRUE(encoder.EncodeNv12(frame.data(), timestamp, i == kForcedIdr, output, &error, false)) << error;
    }
    return units;
  }

  test::ScopedTempDir dir_;
};

TEST_P(SoftwareEncoder, StreamMeetsItsSettings) {
  const Row row = GetParam();
  const auto raw = dir_.path() / "input.nv12";
  const auto units = Encode(row, raw);
  // Fatal because the loop below indexes units by frame number. Nothing flushes the encoder, so
  // this also demands one unit per input without delay.
  ASSERT_EQ(units.size(), static_cast<std::size_t>(kFrames));
  const auto stream = dir_.path() / "ours.h264";
  {
    // The inner scope closes the file, so that its buffered bytes are on disk before ffprobe and
    // ffmpeg open it.
    std::ofstream out(stream, std::ios::binary);
    for (const auto& unit : units) out.write(reinterpret_cast<const char*>(unit.bytes.data()), unit.bytes.size());
  }
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    // Each output carries its input's stamp, and only the first and the forced frame are IDRs,
    // each led by its parameter sets.
    EXPECT_EQ(units[i].timestamp, 900'000u + static_cast<std::uint64_t>(i * 90000 / row.fps));
    const bool idr = i == 0 || i == kForcedIdr;
    EXPECT_EQ(units[i].keyframe, idr);
    // In H.264, type 5 is an IDR slice, 7 a sequence parameter set and 8 a picture parameter set.
    // The bytes are checked as well as the keyframe flag, since the flag alone would not show what
    // was written.
    const auto types = test::NalTypes(units[i].bytes.data(), units[i].bytes.size(), false);
    const bool hasIdrSlice = std::find(types.begin(), types.end(), 5) != types.end();
    EXPECT_EQ(hasIdrSlice, idr);
    if (idr) {
      EXPECT_NE(std::find(types.begin(), types.end(), 7), types.end());
      EXPECT_NE(std::find(types.begin(), types.end(), 8), types.end());
    }
  }
  const test::StreamInfo info = test::ProbeStream(stream, "h264");
  EXPECT_EQ(info.profile, row.profile);
  EXPECT_EQ(info.width, row.width);
  EXPECT_EQ(info.height, row.height);
  // StreamInfo starts this field at -1, so a probe that found no stream fails here instead of
  // passing as zero.
  EXPECT_EQ(info.hasBFrames, 0);
  EXPECT_EQ(std::count(info.pictTypes.begin(), info.pictTypes.end(), "B"), 0);
  EXPECT_EQ(info.colorSpace, "bt709");
  EXPECT_EQ(info.colorPrimaries, "bt709");
  // This is ffprobe's name for the sRGB transfer curve, combined here with BT.709 primaries and
  // matrix and limited (\"tv\") range.
  EXPECT_EQ(info.colorTransfer, "iec61966-2-1");
  EXPECT_EQ(info.colorRange, "tv");
  // ffprobe gives the level times ten, so 31 means level 3.1.
  if (row.maxLevel > 0) {
    EXPECT_LE(info.level, row.maxLevel);
  }
  EXPECT_EQ(test::DecodeErrors(stream, "h264"), "");

  // ffmpeg's libx264 at the same settings on the same frames.
  const std::string tools = row.profileIndex == 2   ? "cabac=1:8x8dct=1"
                            : row.profileIndex == 1 ? "cabac=1:8x8dct=0"
                                                    : "cabac=0:8x8dct=0";
  const auto peer = dir_.path() / "peer.h264";
  const std::string bitrate = std::to_string(row.bitrate);
  // The peer gets the row's bitrate as both target and maximum, with a buffer of half a second:
  // 750,000 bits for 1,500,000 bit/s. Its keyframe interval of four seconds is longer than the
  // clip, so only frame 0 and the forced frame are keyframes, as in our stream.
  CommandOutput("ffmpeg -nostdin -v error -f rawvideo -pix_fmt nv12 -s " + std::to_string(row.width) + "x" +
                std::to_string(row.height) + " -r " + std::to_string(row.fps) + " -i '" + raw.string() +
                "' -c:v libx264 -preset ultrafast -tune zerolatency -threads 4 -b:v " + bitrate + " -maxrate " +
                bitrate + " -bufsize " + std::to_string(row.bitrate / 2) + " -g " + std::to_string(row.fps * 4) +
                " -bf 0 -forced-idr 1 -force_key_frames 'expr:eq(n," + std::to_string(kForcedIdr) +
                ")' -x264-params '" + tools + ":weightp=0:scenecut=0' -f h264 '" + peer.string() + "'");
  const double ours = test::PsnrAgainstNv12(stream, "h264", raw, row.width, row.height);
  const double theirs = test::PsnrAgainstNv12(peer, "h264", raw, row.width, row.height);
  // An absolute floor is needed beside the comparison: PsnrAgainstNv12 gives 0 when it compares
  // nothing, and two zeros would agree.
  EXPECT_GT(ours, 15.0);
  EXPECT_NEAR(ours, theirs, 0.5) << "bytes: ours " << std::filesystem::file_size(stream) << ", ffmpeg's "
                                 << std::filesystem::file_size(peer);
}

// Covers the three profiles, several sizes and both 30 and 60 fps. The last row sets maxLevel to
// 0, which skips the level check.
INSTANTIATE_TEST_SUITE_P(Rows, SoftwareEncoder,
                         ::testing::Values(Row{2, 640, 360, 30, 1'500'000, "High", 31},
                                           Row{1, 1280, 720, 30, 4'000'000, "Main", 31},
                                           Row{0, 320, 180, 60, 600'000, "Constrained Baseline", 31},
                                           Row{2, 1920, 1080, 60, 12'000'000, "High", 0}));

// Bits of the access units whose stamps fall in [from, to) seconds.
double BitsPerSecond(const std::vector<EncodedUnit>& units, double from, double to) {
  std::uint64_t bits = 0;
  for (const auto& unit : units) {
    const double at = unit.timestamp / 90000.0;
    // The half-open range keeps a unit on a boundary from being counted in two adjoining windows.
    if (at >= from && at < to) bits += unit.bytes.size() * 8;
  }
  return bits / (to - from);
}

// Encodes 14 seconds and halves the bitrate after 10. The means are taken over 0 to 10 and 11 to
// 14 seconds, which leaves one second for the rate control to settle.
TEST(SoftwareEncoderRate, HoldsTheMeanAndFollowsAHalvedBitrate) {
  constexpr int kWidth = 640, kHeight = 360, kFps = 30;
  constexpr std::int32_t kBitrate = 1'000'000;
  MfVideoEncoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.Create(nullptr, "h264_mf_software", kWidth, kHeight, kFps, kBitrate, nullptr, &error, 2))
      << error;
  std::vector<EncodedUnit> units;
  const EncodedFrameCallback output = [&](const EncodedVideoFrame& frame) {
    units.push_back({{frame.data, frame.data + frame.size}, frame.timestamp, frame.keyframe});
  };
  for (int i = 0; i < kFps * 14; ++i) {
    // Frame 300 is the first at the new rate. Its stamp is 900,000 ticks, exactly 10 seconds,
    // because stamps start at zero in this test.
    if (i == kFps * 10) encoder.SetBitrate(kBitrate / 2);
    const auto frame = test::BusyNv12Frame(kWidth, kHeight, i);
    ASSERT_TRUE(encoder.EncodeNv12(frame.data(), static_cast<std::uint32_t>(i * 90000 / kFps), false, output, &error,
                                   false))
        << error;
  }
  EXPECT_NEAR(BitsPerSecond(units, 0, 10), kBitrate, kBitrate * 0.1);
  // Within a second of the change the stream runs at the new rate.
  EXPECT_NEAR(BitsPerSecond(units, 11, 14), kBitrate / 2, kBitrate / 2 * 0.1);
  EXPECT_EQ(encoder.AppliedBitrate(), kBitrate / 2);
}

// Checks that unusable input comes back as false with a precise text in `error`.
TEST(SoftwareEncoderInputs, RefusesWhatItCannotEncode) {
  MfVideoEncoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.Create(nullptr, "h264_mf_software", 320, 180, 30, 500'000, nullptr, &error, 0)) << error;
  EXPECT_FALSE(encoder.EncodeNv12(nullptr, 0, false, nullptr, &error, false));
  EXPECT_EQ(error, "Software NV12 input requires software encoder");

  MfVideoEncoder hardware;
  // The null first argument that the software encoder accepted above is refused under the hardware
  // name.
  EXPECT_FALSE(hardware.Create(nullptr, "h264_mf", 320, 180, 30, 500'000, nullptr, &error, 0));
  EXPECT_EQ(error, "No D3D11 device for hardware encoder");
}

// The set passed in holds encoders that have already failed. With the software encoder in it no
// candidate is left, which gives a different error from asking for HEVC (third argument 1).
TEST(SoftwareEncoderFallback, CreatesOnceThenReportsEveryEncoderFailed) {
  std::string chosen, error;
  auto encoder = CreateSoftwareEncoderFallback(320, 180, 0, 30, 500'000, &chosen, {}, &error, 0);
  ASSERT_TRUE(encoder) << error;
  EXPECT_EQ(chosen, "h264_mf_software");
  EXPECT_FALSE(CreateSoftwareEncoderFallback(320, 180, 0, 30, 500'000, &chosen, {"h264_mf_software"}, &error, 0));
  EXPECT_EQ(error, "All encoders failed on this output");
  EXPECT_FALSE(CreateSoftwareEncoderFallback(320, 180, 1, 30, 500'000, &chosen, {}, &error, 0));
  EXPECT_EQ(error, "No hardware HEVC encoder available");
}

}  // namespace
}  // namespace brindle
