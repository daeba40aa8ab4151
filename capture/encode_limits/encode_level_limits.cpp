/*
 * Turns the level and profile a client offers for H.264 or H.265 into encoder limits and a profile
 * number. The offered text is parsed to a level number, and the nearest table row at or below it
 * supplies the limits. Rounding down keeps the stream within what the client said it can decode,
 * except below the first row, which is the floor. Text that cannot be read gives a default instead
 * of an error.
 */
#include "capture/encode_limits/encode_level_limits.h"

#include <iterator>

#include "capture/encode_limits/fmtp_text.h"

namespace brindle {
namespace {

struct LevelRow {
  int levelIdc;
  EncodeLevelLimits limits;
};

// H.264 Table A-1; maxDim = floor(sqrt(8 x MaxFS)) x 16, capped at 4096.
constexpr LevelRow kH264Levels[] = {
    {30, {16, 1620, 40500, 1808}},   {31, {16, 3600, 108000, 2704}},  {32, {16, 5120, 216000, 3232}},
    {40, {16, 8192, 245760, 4096}},  {41, {16, 8192, 245760, 4096}},  {42, {16, 8704, 522240, 4096}},
    {50, {16, 22080, 589824, 4096}}, {51, {16, 36864, 983040, 4096}}, {52, {16, 36864, 2073600, 4096}},
};

// H.265 Table A.8, Main tier; maxDim = floor(sqrt(8 x MaxLumaPs)) down to even, capped at 8192.
constexpr LevelRow kH265Levels[] = {
    {90, {1, 552960, 16588800, 2102}},      {93, {1, 983040, 33177600, 2804}},
    {120, {1, 2228224, 66846720, 4222}},    {123, {1, 2228224, 133693440, 4222}},
    {150, {1, 8912896, 267386880, 8192}},   {153, {1, 8912896, 534773760, 8192}},
    {156, {1, 8912896, 1069547520, 8192}},  {180, {1, 35651584, 1069547520, 8192}},
    {183, {1, 35651584, 2139095040, 8192}}, {186, {1, 35651584, 4278190080, 8192}},
};

constexpr EncodeLevelLimits kH265Default = {1, 8912896, 534773760, 8192};  // level 5.1

// The row with the largest level_idc not above `level`; the first row below the table.
template <std::size_t N>
EncodeLevelLimits RowAtOrBelow(const LevelRow (&rows)[N], int level) {
  // Rows must stay in ascending order, since the last one that fits wins. With level 100 in the
  // H.265 table, 90 and 93 fit and 120 does not, so 93 is used.
  EncodeLevelLimits found = rows[0].limits;
  for (const LevelRow& row : rows) {
    if (row.levelIdc <= level) found = row.limits;
  }
  return found;
}

}  // namespace

EncodeLevelLimits DefaultH264LevelLimits() { return RowAtOrBelow(kH264Levels, 50); }

EncodeLevelLimits H264LevelLimits(std::string_view profileLevelId) {
  if (profileLevelId.size() != 6) return DefaultH264LevelLimits();
  // The last two of the six hex digits are the level: "42e01f" ends in 1f, which is 1 x 16 + 15 =
  // 31, level 3.1.
  const int high = HexDigitValue(profileLevelId[4]);
  const int low = HexDigitValue(profileLevelId[5]);
  if (high < 0 || low < 0) return DefaultH264LevelLimits();
  return RowAtOrBelow(kH264Levels, high * 16 + low);
}

EncodeLevelLimits H265LevelLimits(std::string_view fmtp, int hevcLevel) {
  std::int64_t receiveLevel = 0;
  std::int64_t streamLevel = 0;
  while (!fmtp.empty()) {
    const std::size_t semicolon = fmtp.find(';');
    const std::string_view piece = TrimSpaces(fmtp.substr(0, semicolon));
    fmtp = semicolon == std::string_view::npos ? std::string_view() : fmtp.substr(semicolon + 1);
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = TrimSpaces(piece.substr(0, equals));
    const std::int64_t value = ParseSmallDecimal(TrimSpaces(piece.substr(equals + 1)));
    // Zero or negative values count as absent and do not overwrite an earlier one.
    if (value <= 0) continue;
    if (FmtpKeyEquals(key, "max-recv-level-id")) {
      receiveLevel = value;
    } else if (FmtpKeyEquals(key, "level-id")) {
      streamLevel = value;
    }
  }
  // What the client can receive takes precedence over the stream's level, even when it is lower
  // and whichever comes first in the text.
  const std::int64_t offered = receiveLevel > 0 ? receiveLevel : streamLevel;
  const std::int64_t client = IsHevcLevelId(hevcLevel) ? hevcLevel : 0;
  // The higher of the two claims wins: "level-id=93;max-recv-level-id=120" offers 120, and an
  // hevcLevel of 153 lifts that to 153.
  const std::int64_t level = offered > client ? offered : client;
  if (level <= 0) return kH265Default;
  return RowAtOrBelow(kH265Levels, static_cast<int>(level));
}

int H264ProfileOf(std::string_view profileLevelId) {
  // Four digits are enough here, because the level that follows them is not read.
  if (profileLevelId.size() < 4) return 0;
  int digits[4];
  for (int i = 0; i < 4; ++i) {
    digits[i] = HexDigitValue(profileLevelId[i]);
    if (digits[i] < 0) return 0;
  }
  const int profileIdc = digits[0] * 16 + digits[1];
  const int constraints = digits[2] * 16 + digits[3];
  // 0 is constrained Baseline and the answer for unknown profiles, 1 is Main, 2 is High. "640032"
  // gives 2, "4d0032" gives 1 and "4de01f" gives 0.
  if (profileIdc == 0x64) return 2;
  // Main with constraint_set0_flag is decodable as constrained Baseline.
  if (profileIdc == 0x4d) return (constraints & 0x80) == 0 ? 1 : 0;
  return 0;
}

bool IsHevcLevelId(int level) {
  for (const LevelRow& row : kH265Levels) {
    // An exact match is required, unlike in RowAtOrBelow: 120 passes and 121 does not, so an
    // unlisted number cannot raise the level.
    if (row.levelIdc == level) return true;
  }
  return false;
}

}  // namespace brindle
