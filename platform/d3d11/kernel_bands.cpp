#include "platform/d3d11/kernel_bands.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace brindle::platform {
namespace {

constexpr int kMaxBands = 4;
// Below this many pixels a band costs less than starting its thread.
constexpr long kMinPixelsPerBand = 128 * 1024;

int BandCount(long pixels) {
  const long cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::clamp(pixels / kMinPixelsPerBand, 1L, std::min<long>(kMaxBands, cores)));
}

}  // namespace

void RunKernelInBands(ShaderKernel kernel, const KernelInputs& inputs, int left, int top, int right, int bottom) {
  const int rows = bottom - top;
  const int bands = rows > 0 && right > left ? std::min(rows, BandCount(static_cast<long>(right - left) * rows)) : 1;
  const auto bandTop = [&](int band) { return top + static_cast<int>(static_cast<long>(rows) * band / bands); };
  std::vector<std::jthread> helpers;
  for (int band = 1; band < bands; ++band) {
    const int from = bandTop(band), to = bandTop(band + 1);
    try {
      helpers.emplace_back([&inputs, kernel, left, right, from, to] { RunKernel(kernel, inputs, left, from, right, to); });
    } catch (const std::system_error&) {
      RunKernel(kernel, inputs, left, from, right, to);  // no thread to be had: this one does it
    }
  }
  RunKernel(kernel, inputs, left, top, right, bandTop(1));
}  // the helpers join here

}  // namespace brindle::platform
