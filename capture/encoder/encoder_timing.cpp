/*
 * Converts between the 90 kHz stamps of captured frames and the 100 ns clock that Media Foundation
 * samples carry, and derives settings that depend on the frame rate. The functions keep no state:
 * the caller stores the last stamp and sample time and passes them back in, so inputs have to be
 * timed in order. A frame rate of zero or less counts as 1.
 */
#include "capture/encoder/encoder_timing.h"

#include <algorithm>

namespace brindle {
namespace {
constexpr std::int64_t kHundredNsPerSecond = 10'000'000;
constexpr std::int64_t kLongestRepeat = 2'500'000;  // 250 ms
constexpr std::int64_t kStretchCeiling = 100'000'000;
}  // namespace

std::uint32_t EncoderGopSize(bool hevc, int fps) {
  const std::uint32_t rate = static_cast<std::uint32_t>(std::max(1, fps));
  return hevc ? std::min<std::uint32_t>(7200, rate * 240) : rate * 4;
}

std::vector<std::uint32_t> H264ProfileLadder(int profileIndex) {
  static const std::vector<std::uint32_t> kLadder = {100, 77, 256, 66};
  const std::size_t start = profileIndex == 2 ? 0 : profileIndex == 1 ? 1 : 2;
  return {kLadder.begin() + static_cast<std::ptrdiff_t>(start), kLadder.end()};
}

std::int64_t NominalDuration(int fps) { return kHundredNsPerSecond / std::max(1, fps); }

SampleTiming NextSampleTiming(int fps, bool repeat, bool hasLast, std::uint32_t timestamp,
                              std::uint64_t lastTimestamp, std::int64_t lastSampleTime) {
  const std::int64_t nominal = NominalDuration(fps);
  const std::int64_t longest = repeat ? std::max(nominal, kLongestRepeat) : 2 * nominal;
  if (!hasLast) return {nominal, 0};
  // The unsigned 32-bit subtraction survives a wrap of the stamp: 0x00000010 after 0xFFFFFFF0 is a
  // step of 32, while a small backward move turns negative.
  const auto step = static_cast<std::int32_t>(timestamp - static_cast<std::uint32_t>(lastTimestamp));
  // At 60 fps a step of 1,500 gives 166,666, the nominal length; a step of 9,000 gives 1,000,000,
  // which a repeat keeps and a regular frame has cut to 333,332.
  const std::int64_t duration = step >= 1 ? std::clamp<std::int64_t>(std::int64_t{step} * 1000 / 9, nominal, longest)
                                          : nominal;
  return {duration, lastSampleTime + duration};
}

std::int32_t StretchedBitrate(std::int32_t target, bool isIntel, bool repeat, std::int64_t duration,
                              std::int64_t nominal) {
  if (target <= 0 || isIntel || !repeat || duration <= nominal || nominal <= 0) return target;
  const std::int64_t bits = target;
  const std::int64_t ceiling = std::max(bits, std::min(8 * bits, kStretchCeiling));
  // A 4,000,000 target held for 1,000,000 at a nominal 166,666 becomes 24,000,096, below the
  // ceiling of 32,000,000.
  return static_cast<std::int32_t>(std::clamp(duration * bits / nominal, bits, ceiling));
}

std::uint64_t UnmatchedOutputTimestamp(bool haveNewest, std::uint64_t newestTimestamp, std::int64_t newestSampleTime,
                                       std::int64_t sampleTime) {
  if (!haveNewest) return static_cast<std::uint32_t>(sampleTime * 9 / 1000);
  const std::int64_t moved = static_cast<std::int64_t>(newestTimestamp) + (sampleTime - newestSampleTime) * 9 / 1000;
  return static_cast<std::uint32_t>(moved);
}

}  // namespace brindle
