// The resampler under IWICBitmapScaler's cubic modes: separable Catmull-Rom (Keys, a = -0.5)
// over premultiplied alpha, its support widened by the reduction factor when shrinking so that
// every source pixel contributes (no aliasing in a 256 -> 180 reduction).
#pragma once

#include <cstdint>
#include <vector>

namespace brindle::platform {

// 32 bits per pixel, 4 channels, rows packed; empty when a size is 0 or the input is short.
std::vector<std::uint8_t> ScaleBgraBicubic(const std::vector<std::uint8_t>& source, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t newWidth, std::uint32_t newHeight);

}  // namespace brindle::platform
