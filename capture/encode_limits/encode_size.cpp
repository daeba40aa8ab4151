/*
 * Fits a display size into a picture budget counted in blocks by bisecting a scale factor between
 * 0 and 1. A size that already fits is returned unscaled, apart from rounding to even. Otherwise
 * the bisected size is swapped for an exact multiple of the reduced aspect ratio when that costs
 * little width. Both sides leave packed in one 64-bit value.
 */
#include "capture/encode_limits/encode_size.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace brindle {
namespace {

constexpr int kBisectionRounds = 50;

// Clearing the lowest bit rounds down, so 1081 becomes 1080; 0, 1 and negative values become 2.
std::int64_t EvenAtLeastTwo(std::int64_t value) { return std::max<std::int64_t>(2, value & ~std::int64_t{1}); }

std::int64_t Pack(std::int64_t width, std::int64_t height) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(height) << 32) | static_cast<std::uint32_t>(width));
}

}  // namespace

bool FitsEncodeLimits(const EncodeLimitsView& limits, std::int64_t width, std::int64_t height) {
  if (width > limits.maxWidth || height > limits.maxHeight) return false;
  // Rounds up, because a partly covered block counts as a whole one: 1080 lines in blocks of 16
  // are 68 rows.
  const std::int64_t columns = (width + limits.unit - 1) / limits.unit;
  const std::int64_t rows = (height + limits.unit - 1) / limits.unit;
  return columns * rows <= limits.frameBudget;
}

std::int64_t ChooseEncodeSize(int displayWidth, int displayHeight, int fps, const EncodeLevelLimits& limits,
                              int clientMaxWidth, int clientMaxHeight) {
  const std::int64_t w0 = EvenAtLeastTwo(displayWidth);
  const std::int64_t h0 = EvenAtLeastTwo(displayHeight);
  const std::int64_t rate = std::max(fps, 1);
  EncodeLimitsView view;
  view.unit = std::max(limits.unit, 1);
  view.maxWidth = view.maxHeight = limits.maxDim > 0 ? limits.maxDim : std::numeric_limits<std::int32_t>::max();
  if (clientMaxWidth > 0) view.maxWidth = std::min<std::int64_t>(view.maxWidth, EvenAtLeastTwo(clientMaxWidth));
  if (clientMaxHeight > 0) view.maxHeight = std::min<std::int64_t>(view.maxHeight, EvenAtLeastTwo(clientMaxHeight));
  // The frame-size limit and the rate limit at this frame rate, whichever is smaller.
  view.frameBudget = std::max<std::int64_t>(1, std::min(limits.maxFrameSize, limits.maxSampleRate / rate));

  if (FitsEncodeLimits(view, w0, h0)) return Pack(w0, h0);

  auto candidate = [&](double scale) {
    return std::pair{EvenAtLeastTwo(static_cast<std::int64_t>(static_cast<double>(w0) * scale)),
                     EvenAtLeastTwo(static_cast<std::int64_t>(static_cast<double>(h0) * scale))};
  };
  double lo = 0.0, hi = 1.0;
  // lo moves only to scales that fit, so the final candidate has passed the check, or is 2 x 2
  // when no scale did.
  for (int round = 0; round < kBisectionRounds; ++round) {
    const double mid = (lo + hi) / 2;
    const auto [w, h] = candidate(mid);
    if (FitsEncodeLimits(view, w, h)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const auto [wb, hb] = candidate(lo);

  // Snap to the exact aspect ratio when that keeps at least 95 % of the width.
  const std::int64_t g = std::gcd(w0, h0);
  const std::int64_t aw = w0 / g, ah = h0 / g;
  // The factor 2 keeps both sides even. For 1920x1080 the ratio is 16:9 and the step 32x18, so a
  // bisected 1706x960 gives k = 53 and 1696x954.
  const std::int64_t k = std::min(wb / (2 * aw), hb / (2 * ah));
  // A coarse ratio such as 683:384 (1366x768) has no smaller multiple, so k is 0 and the bisected
  // size stays.
  if (k > 0 && 2 * aw * k * 20 >= 19 * wb && FitsEncodeLimits(view, 2 * aw * k, 2 * ah * k)) {
    return Pack(2 * aw * k, 2 * ah * k);
  }
  return Pack(wb, hb);
}

}  // namespace brindle
