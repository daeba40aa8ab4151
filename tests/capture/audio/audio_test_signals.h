// Signals the audio tests feed the capture with.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brindle::test {

// `frames` of a 440 Hz sine at a quarter of full scale, the same on both channels, interleaved.
inline std::vector<std::int16_t> StereoTone(std::size_t frames) {
  std::vector<std::int16_t> samples;
  samples.reserve(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto value = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 48000.0));
    samples.push_back(value);
    samples.push_back(value);
  }
  return samples;
}

}  // namespace brindle::test
