/*
 * Checks how the largest encode size that a codec level permits is chosen for a display. Limits
 * come from an H.264 profile-level-id or from H.265 fmtp text plus the client's level, and go with
 * size, frame rate and optional caps into the chooser. Fixed cases and table rows pin exact
 * numbers, a random sweep checks the general rules, and at the end real encoders run through
 * ffmpeg confirm the limits.
 */
#include "capture/encode_limits/encode_size.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "capture/encode_limits/fmtp_text.h"
#include "tests/rtc/command_output.h"

namespace brindle {
namespace {

// The defaulted comparison lets a test check both dimensions in one expectation.
struct Size {
  int width, height;
  bool operator==(const Size&) const = default;
};

// The chooser returns width and height packed in one 64-bit number, which is unpacked here. A cap
// of 0 means no cap.
Size Choose(int width, int height, int fps, const EncodeLevelLimits& limits, int capWidth = 0, int capHeight = 0) {
  const std::int64_t packed = ChooseEncodeSize(width, height, fps, limits, capWidth, capHeight);
  return {EncodeWidthOf(packed), EncodeHeightOf(packed)};
}

TEST(EncodeSizeTest, CasesOfTheLevelRows) {
  struct Case {
    const char* name;
    Size display;
    int fps;
    EncodeLevelLimits limits;
    int capWidth, capHeight;
    Size expected;
  };
  // Level 4.2 permits 8704 macroblocks a frame at 60 fps. 1984 x 1116 takes 124 * 70 = 8680; the
  // next exact 16:9 step, 2016 x 1134, would take 126 * 71 = 8946. For 2160p120 the rate decides:
  // 2073600 / 120 = 17280 blocks, and 2784 x 1566 takes 174 * 98 = 17052.
  const Case cases[] = {
      {"1080p60 fits level 4.2", {1920, 1080}, 60, H264LevelLimits("42e02a"), 0, 0, {1920, 1080}},
      {"1440p60 snaps to 16:9 under level 4.2", {2560, 1440}, 60, H264LevelLimits("42e02a"), 0, 0, {1984, 1116}},
      {"2160p60 fits level 5.2", {3840, 2160}, 60, H264LevelLimits("640034"), 0, 0, {3840, 2160}},
      {"2160p120 is held by the rate of level 5.2", {3840, 2160}, 120, H264LevelLimits("640034"), 0, 0, {2784, 1566}},
      {"an odd width is taken as even", {1365, 768}, 30, H264LevelLimits("42e032"), 0, 0, {1364, 768}},
      {"a client width cap rounds down to even", {1920, 1080}, 30, H264LevelLimits("42e033"), 1281, 0, {1280, 720}},
      {"a tiny display stays at least 2 x 2", {1, 1}, 0, H264LevelLimits("42e01f"), 0, 0, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Choose(c.display.width, c.display.height, c.fps, c.limits, c.capWidth, c.capHeight), c.expected);
  }
}

TEST(EncodeSizeTest, H264RowsAndProfiles) {
  struct Row {
    const char* profileLevelId;
    std::int64_t maxFrameSize, maxSampleRate;
    int maxDim;
  };
  // The last two hex digits are ten times the level, so 1f is 31 and means 3.1. The largest side
  // agrees with the root of eight times the frame size, in whole blocks and at most 4096: for
  // 3600, the root of 28800 is 169.7, and 169 * 16 = 2704.
  const Row rows[] = {
      {"42e01f", 3600, 108000, 2704},  {"42e00d", 1620, 40500, 1808},    // 1.3 takes the 3.0 row
      {"64003c", 36864, 2073600, 4096}, {"42e0", 22080, 589824, 4096},     // 6.0 takes 5.2; short text 5.0
      {"42e0zz", 22080, 589824, 4096},  {"4d4029", 8192, 245760, 4096},    // 0x29 = 4.1
      {"42e021", 5120, 216000, 3232},                                       // 3.3 takes 3.2
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.profileLevelId);
    const EncodeLevelLimits limits = H264LevelLimits(row.profileLevelId);
    EXPECT_EQ(limits.unit, 16);
    EXPECT_EQ(limits.maxFrameSize, row.maxFrameSize);
    EXPECT_EQ(limits.maxSampleRate, row.maxSampleRate);
    EXPECT_EQ(limits.maxDim, row.maxDim);
    EXPECT_EQ(limits.clientMaxWidth, 0);
  }
  // The second byte counts too: 4d with 40 is profile 1, while 4d with 80 falls back to 0. Text
  // that is short or not hexadecimal gives 0 as well.
  EXPECT_EQ(H264ProfileOf("4d401f"), 1);
  EXPECT_EQ(H264ProfileOf("4d801f"), 0);
  EXPECT_EQ(H264ProfileOf("640028"), 2);
  EXPECT_EQ(H264ProfileOf("42e01f"), 0);
  EXPECT_EQ(H264ProfileOf("64"), 0);
  EXPECT_EQ(H264ProfileOf("6g0028"), 0);
}

// The larger of the fmtp level and the client's level applies, with ids at thirty times the level:
// 153 is 5.1. A value between two rows takes the lower row, one under the first row takes the
// first, and unusable values count as absent.
TEST(EncodeSizeTest, H265LevelsFromFmtpAndTheClient) {
  struct Case {
    const char* fmtp;
    int hevcLevel;
    std::int64_t maxSampleRate;
    std::int64_t maxFrameSize;
  };
  const Case cases[] = {
      {"level-id=93;max-recv-level-id=153", 0, 534773760, 8912896},     // the receive level wins: 5.1
      {"level-id=186", 120, 4278190080, 35651584},                       // 6.2 above the client's 4
      {"level-id=120", 153, 534773760, 8912896},                         // the client's 5.1 is larger
      {"", 0, 534773760, 8912896},                                       // the 5.1 default
      {"level-id=160", 0, 1069547520, 8912896},                          // between rows: 5.2
      {"level-id=60", 0, 16588800, 552960},                              // under level 3: level 3
      {" LEVEL-ID = 150 ; profile-id=1;tier-flag", 151, 267386880, 8912896},  // 151 is no level id
      {"level-id=abc;max-recv-level-id=0", 0, 534773760, 8912896},
      {"level-id=90;level-id=123", 0, 133693440, 2228224},               // the later piece wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fmtp) + " / " + std::to_string(c.hevcLevel));
    const EncodeLevelLimits limits = H265LevelLimits(c.fmtp, c.hevcLevel);
    // H.265 limits count single luma samples, where the H.264 rows count blocks of 16 x 16.
    EXPECT_EQ(limits.unit, 1);
    EXPECT_EQ(limits.maxSampleRate, c.maxSampleRate);
    EXPECT_EQ(limits.maxFrameSize, c.maxFrameSize);
  }
  EXPECT_TRUE(IsHevcLevelId(186));
  EXPECT_FALSE(IsHevcLevelId(151));
}

TEST(EncodeSizeTest, FmtpTextReaders) {
  EXPECT_EQ(TrimSpaces(" \t\v\f\r\nkey \n"), "key");
  EXPECT_EQ(TrimSpaces(" \t "), "");
  EXPECT_TRUE(FmtpKeyEquals("Level-ID", "level-id"));
  EXPECT_FALSE(FmtpKeyEquals("level-id2", "level-id"));
  EXPECT_EQ(ParseSmallDecimal("153"), 153);
  // Zero stands for empty, malformed and too long text alike, so a caller cannot tell these from a
  // real 0.
  EXPECT_EQ(ParseSmallDecimal(""), 0);
  EXPECT_EQ(ParseSmallDecimal("15a"), 0);
  EXPECT_EQ(ParseSmallDecimal("-1"), 0);
  EXPECT_EQ(ParseSmallDecimal("1000009"), 1000009);  // 100,000 is reached only before the last digit
  EXPECT_EQ(ParseSmallDecimal("10000099"), 0);
  EXPECT_EQ(HexDigitValue('F'), 15);
  EXPECT_EQ(HexDigitValue('g'), -1);
}

// Over many sizes, rates, rows and caps: even, at least 2, within the display and the caps,
// and inside the limits whenever anything larger than the minimum fits.
TEST(EncodeSizeTest, PropertiesOverManySizes) {
  // The fixed seed makes a failing size come up again on the next run, and the trace names all of
  // its inputs.
  std::mt19937 random(1701);
  const EncodeLevelLimits rows[] = {H264LevelLimits("42e01e"), H264LevelLimits("42e02a"), H264LevelLimits("640034"),
                                    H265LevelLimits("level-id=93", 0), H265LevelLimits("level-id=153", 0)};
  const int rates[] = {30, 60, 90, 120};
  for (int i = 0; i < 4000; ++i) {
    const int width = std::uniform_int_distribution(1, 8192)(random);
    const int height = std::uniform_int_distribution(1, 8192)(random);
    const int fps = rates[i % 4];
    const EncodeLevelLimits& limits = rows[i % 5];
    // The steps 3, 4, 5 and 7 share no factor, so rates, rows and the presence of each cap meet in
    // all combinations within 420 rounds.
    const int capWidth = i % 3 == 0 ? std::uniform_int_distribution(320, 4000)(random) : 0;
    const int capHeight = i % 7 == 0 ? std::uniform_int_distribution(320, 4000)(random) : 0;
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(fps) + " row " +
                 std::to_string(i % 5) + " caps " + std::to_string(capWidth) + "x" + std::to_string(capHeight));
    const Size size = Choose(width, height, fps, limits, capWidth, capHeight);
    ASSERT_EQ(size.width % 2, 0);
    ASSERT_EQ(size.height % 2, 0);
    ASSERT_GE(size.width, 2);
    ASSERT_GE(size.height, 2);
    // A display width of 1 becomes 0 when made even, so the minimum of 2 has to win here.
    ASSERT_LE(size.width, std::max(2, width & ~1));
    ASSERT_LE(size.height, std::max(2, height & ~1));
    // 2 x 2 is also the answer when nothing fits, so it need not lie inside the limits.
    if (size == Size{2, 2}) continue;
    // Works out the limits again, apart from the chooser: each side is held by the row and by the
    // cap made even, and the area by the smaller of the frame limit and the rate divided by fps.
    const EncodeLimitsView view{std::min<std::int64_t>(limits.maxDim, capWidth > 0 ? capWidth & ~1 : limits.maxDim),
                                std::min<std::int64_t>(limits.maxDim, capHeight > 0 ? capHeight & ~1 : limits.maxDim),
                                limits.unit, std::min(limits.maxFrameSize, limits.maxSampleRate / fps)};
    ASSERT_TRUE(FitsEncodeLimits(view, size.width, size.height));
  }
}

// libx264 and libx265 judge the chosen sizes at the row's level and refuse the next larger one.
TEST(EncodeSizeTest, EncodersAcceptTheChosenSizeAtTheLevel) {
  // Encodes one frame and returns all that ffmpeg prints. Standard error is merged in because the
  // encoders' messages about levels go there.
  auto encode = [](const char* codec, Size size, int fps, const std::string& level) {
    const std::string levelOption =
        std::string(codec) == "libx264" ? "-level " + level : "-x265-params level-idc=" + level + ":log-level=error";
    return CommandOutput("ffmpeg -hide_banner -nostdin -f lavfi -i color=size=" + std::to_string(size.width) + "x" +
                         std::to_string(size.height) + ":rate=" + std::to_string(fps) + " -frames:v 1 -c:v " + codec +
                         " " + levelOption + " -f null - 2>&1");
  };
  const Size h264 = Choose(2560, 1440, 60, H264LevelLimits("42e02a"), 0, 0);
  ASSERT_EQ(h264, (Size{1984, 1116}));
  EXPECT_EQ(encode("libx264", h264, 60, "4.2").find("> level limit"), std::string::npos);
  // Two more pixels each way start a new block column: 125 * 70 = 8750 is above 8704. Seeing the
  // complaint here also shows that its absence above means something.
  EXPECT_NE(encode("libx264", {h264.width + 2, h264.height + 2}, 60, "4.2").find("frame MB size"), std::string::npos);

  const Size h265 = Choose(7680, 4320, 60, H265LevelLimits("level-id=153", 0), 0, 0);
  EXPECT_EQ(encode("libx265", h265, 60, "5.1").find("out of range"), std::string::npos) << h265.width << "x" << h265.height;
  // 4096 x 2304 is 9437184 samples, above the 8912896 of level 5.1.
  EXPECT_NE(encode("libx265", {4096, 2304}, 60, "5.1").find("out of range"), std::string::npos);
}

}  // namespace
}  // namespace brindle
