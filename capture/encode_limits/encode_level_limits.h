// The largest picture and sample rate a browser can decode at the level it announced in its
// offer (H.264 profile-level-id, H.265 level-id), plus the browser's own size caps.
#pragma once

#include <cstdint>
#include <string_view>

namespace brindle {

struct EncodeLevelLimits {
  std::int32_t unit = 16;              // edge of the counting block: 16 (H.264 macroblock), 1 (H.265 sample)
  std::int64_t maxFrameSize = 22080;   // units squared per picture (MaxFS, MaxLumaPs)
  std::int64_t maxSampleRate = 589824;  // units squared per second (MaxMBPS, MaxLumaSr)
  std::int32_t maxDim = 4096;          // largest width or height in pixels; <= 0 none
  std::int32_t clientMaxWidth = 0;     // the browser's caps, filled by the caller; 0 none
  std::int32_t clientMaxHeight = 0;
};

// The H.264 level 5.0 row, the limits of a session before its first negotiation.
EncodeLevelLimits DefaultH264LevelLimits();

// From the six hex digits of profile-level-id; anything else gives the 5.0 row. A level between
// rows takes the row below it; one under 3.0 the 3.0 row.
EncodeLevelLimits H264LevelLimits(std::string_view profileLevelId);
// From the H.265 fmtp parameters (max-recv-level-id before level-id) and the client's hevcLevel,
// whichever is larger; without either the level 5.1 values.
EncodeLevelLimits H265LevelLimits(std::string_view fmtp, int hevcLevel);
// The encoder profile of profile-level-id: 0 Baseline (constrained too), 1 Main, 2 High.
int H264ProfileOf(std::string_view profileLevelId);
// The H.265 level_idc values of the table (levels 3 to 6.2).
bool IsHevcLevelId(int level);

}  // namespace brindle
