// The encode size for a display at a frame rate: the largest even size with the display's
// aspect ratio that fits the level limits and the browser's caps.
#pragma once

#include <cstdint>

#include "capture/encode_limits/encode_level_limits.h"

namespace brindle {

// The bounds one size is checked against.
struct EncodeLimitsView {
  std::int64_t maxWidth;
  std::int64_t maxHeight;
  std::int64_t unit;
  std::int64_t frameBudget;  // units squared per picture at the chosen frame rate
};

bool FitsEncodeLimits(const EncodeLimitsView& limits, std::int64_t width, std::int64_t height);

// Width in the low 32 bits, height in the high 32 bits; both even and at least 2.
std::int64_t ChooseEncodeSize(int displayWidth, int displayHeight, int fps, const EncodeLevelLimits& limits,
                              int clientMaxWidth, int clientMaxHeight);

inline int EncodeWidthOf(std::int64_t size) { return static_cast<int>(static_cast<std::uint32_t>(size)); }
inline int EncodeHeightOf(std::int64_t size) { return static_cast<int>(static_cast<std::uint64_t>(size) >> 32); }

}  // namespace brindle
