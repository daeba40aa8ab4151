#include "platform/windowscodecs/bicubic_scaler.h"

#include <algorithm>
#include <cmath>

namespace brindle::platform {
namespace {

double CubicKernel(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
  return 0.0;
}

struct Tap {
  std::uint32_t index;
  double weight;
};

// For each output position, the source taps and their normalised weights (sum 1, so a constant
// image stays constant). Pixel centres are mapped so that both edges line up.
std::vector<std::vector<Tap>> Taps(std::uint32_t from, std::uint32_t to) {
  std::vector<std::vector<Tap>> taps(to);
  const double scale = static_cast<double>(from) / to;
  const double widen = std::max(1.0, scale);
  const double support = 2.0 * widen;
  for (std::uint32_t out = 0; out < to; ++out) {
    const double centre = (out + 0.5) * scale - 0.5;
    const auto first = static_cast<long>(std::floor(centre - support)) + 1;
    const auto last = static_cast<long>(std::ceil(centre + support)) - 1;
    double sum = 0.0;
    for (long s = first; s <= last; ++s) {
      const double weight = CubicKernel((s - centre) / widen);
      if (weight == 0.0) continue;
      const auto clamped = static_cast<std::uint32_t>(std::clamp<long>(s, 0, static_cast<long>(from) - 1));
      taps[out].push_back({clamped, weight});
      sum += weight;
    }
    for (auto& tap : taps[out]) tap.weight /= sum;
  }
  return taps;
}

}  // namespace

std::vector<std::uint8_t> ScaleBgraBicubic(const std::vector<std::uint8_t>& source, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t newWidth, std::uint32_t newHeight) {
  if (width == 0 || height == 0 || newWidth == 0 || newHeight == 0 ||
      source.size() < static_cast<std::size_t>(width) * height * 4) {
    return {};
  }
  // Premultiplied so that transparent pixels lend no colour to their neighbours.
  std::vector<double> premultiplied(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t p = 0; p < static_cast<std::size_t>(width) * height; ++p) {
    const double alpha = source[p * 4 + 3] / 255.0;
    for (int c = 0; c < 3; ++c) premultiplied[p * 4 + c] = source[p * 4 + c] * alpha;
    premultiplied[p * 4 + 3] = source[p * 4 + 3];
  }
  const auto columnTaps = Taps(width, newWidth);
  const auto rowTaps = Taps(height, newHeight);
  std::vector<double> horizontal(static_cast<std::size_t>(newWidth) * height * 4, 0.0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < newWidth; ++x) {
      double* out = &horizontal[(static_cast<std::size_t>(y) * newWidth + x) * 4];
      for (const auto& tap : columnTaps[x]) {
        const double* in = &premultiplied[(static_cast<std::size_t>(y) * width + tap.index) * 4];
        for (int c = 0; c < 4; ++c) out[c] += in[c] * tap.weight;
      }
    }
  }
  std::vector<std::uint8_t> result(static_cast<std::size_t>(newWidth) * newHeight * 4);
  for (std::uint32_t y = 0; y < newHeight; ++y) {
    for (std::uint32_t x = 0; x < newWidth; ++x) {
      double pixel[4] = {0, 0, 0, 0};
      for (const auto& tap : rowTaps[y]) {
        const double* in = &horizontal[(static_cast<std::size_t>(tap.index) * newWidth + x) * 4];
        for (int c = 0; c < 4; ++c) pixel[c] += in[c] * tap.weight;
      }
      const double alpha = std::clamp(pixel[3], 0.0, 255.0);
      std::uint8_t* out = &result[(static_cast<std::size_t>(y) * newWidth + x) * 4];
      for (int c = 0; c < 3; ++c) {
        const double value = alpha > 0.0 ? pixel[c] * 255.0 / alpha : 0.0;
        out[c] = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
      }
      out[3] = static_cast<std::uint8_t>(std::lround(alpha));
    }
  }
  return result;
}

}  // namespace brindle::platform
