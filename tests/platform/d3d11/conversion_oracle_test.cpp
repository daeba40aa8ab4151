// The conversion kernels against libswscale (bilinear, BT.709, full-range RGB to limited-range
// NV12) on the same frame at the same size: luma within 1 everywhere, chroma within 1 wherever
// the frame is flat over both filters' reach (swscale's chroma filter is wider, so edges differ).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "platform/d3d11/shader_kernels.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

using brindle::platform::KernelInputs;
using brindle::platform::ShaderKernel;
using brindle::platform::TextureBytes;

// Both sizes divide by the block size of 40, giving 16 x 9 whole blocks, and both are even, as
// NV12's half-size chroma needs.
constexpr int kWidth = 640, kHeight = 360;

// Flat blocks of random colours, a horizontal gradient band and a noisy band.
std::vector<std::uint32_t> TestFrame() {
  // The fixed seed gives the same frame on each run, so a failure can be repeated.
  std::mt19937 random(1219);
  std::vector<std::uint32_t> frame(kWidth * kHeight);
  for (int by = 0; by < kHeight / 40; ++by) {
    for (int bx = 0; bx < kWidth / 40; ++bx) {
      const std::uint32_t colour = random() & 0xFFFFFF;
      for (int y = by * 40; y < by * 40 + 40; ++y) {
        for (int x = bx * 40; x < bx * 40 + 40; ++x) frame[y * kWidth + x] = colour;
      }
    }
  }
  // Overwrites one row of blocks with grey. Multiplying by 0x010101 copies the level into all
  // three channels: x = 320 gives 127, or 0x7F7F7F.
  for (int y = 200; y < 240; ++y) {
    for (int x = 0; x < kWidth; ++x) frame[y * kWidth + x] = (x * 255 / kWidth) * 0x010101u;
  }
  for (int y = 280; y < 320; ++y) {
    for (int x = 0; x < kWidth; ++x) frame[y * kWidth + x] = random() & 0xFFFFFF;
  }
  for (auto& pixel : frame) pixel |= 0xFF000000u;
  return frame;
}

// Chroma holds a Cb and a Cr byte for each 2 x 2 block of pixels, hence half as many bytes as
// luma.
struct Nv12 {
  std::vector<std::uint8_t> luma = std::vector<std::uint8_t>(kWidth * kHeight);
  std::vector<std::uint8_t> chroma = std::vector<std::uint8_t>(kWidth * kHeight / 2);
};

// Runs the kernels once per plane over the same source. The frame is wrapped, not copied, so it
// must outlive the calls. The chroma target is 320 texels wide with a 640 byte stride, as each
// texel has two bytes.
Nv12 Ours(std::vector<std::uint32_t>& frame) {
  Nv12 out;
  KernelInputs inputs;
  inputs.source = TextureBytes{reinterpret_cast<std::uint8_t*>(frame.data()), kWidth * 4, kWidth, kHeight,
                               DXGI_FORMAT_B8G8R8A8_UNORM};
  inputs.params = {0, 1.0f, kWidth, kHeight};
  inputs.target = TextureBytes{out.luma.data(), kWidth, kWidth, kHeight, DXGI_FORMAT_R8_UNORM};
  brindle::platform::RunKernel(ShaderKernel::kLuma, inputs, 0, 0, kWidth, kHeight);
  inputs.target = TextureBytes{out.chroma.data(), kWidth, kWidth / 2, kHeight / 2, DXGI_FORMAT_R8G8_UNORM};
  brindle::platform::RunKernel(ShaderKernel::kChroma, inputs, 0, 0, kWidth / 2, kHeight / 2);
  return out;
}

Nv12 Swscale(const std::vector<std::uint32_t>& frame) {
  Nv12 out;
  // The accurate and bit-exact flags keep swscale's faster, less exact paths from adding
  // differences of their own.
  SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_NV12,
                                       SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
  EXPECT_NE(context, nullptr);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // The 1 marks the source as full range and the first 0 the output as limited range. Brightness
  // is 0, and contrast and saturation are 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(context, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  const std::uint8_t* source[] = {reinterpret_cast<const std::uint8_t*>(frame.data())};
  const int sourceStride[] = {kWidth * 4};
  std::uint8_t* target[] = {out.luma.data(), out.chroma.data()};
  const int targetStride[] = {kWidth, kWidth};
  sws_scale(context, source, sourceStride, 0, kHeight, target, targetStride);
  sws_freeContext(context);
  return out;
}

TEST(ConversionOracleTest, KernelsAgreeWithLibswscale) {
  std::vector<std::uint32_t> frame = TestFrame();
  const Nv12 ours = Ours(frame);
  const Nv12 oracle = Swscale(frame);
  int worstLuma = 0;
  std::size_t equalLuma = 0;
  for (std::size_t i = 0; i < ours.luma.size(); ++i) {
    const int difference = std::abs(ours.luma[i] - oracle.luma[i]);
    worstLuma = std::max(worstLuma, difference);
    equalLuma += difference == 0;
  }
  EXPECT_LE(worstLuma, 1);
  // More than 207360 of the 230400 samples must match exactly, so a constant offset of one, which
  // the check above would let through, fails here.
  EXPECT_GT(equalLuma, ours.luma.size() * 9 / 10);

  // Tells whether the 8 x 6 pixels around a chroma sample share one colour. For (10, 10) these are
  // x 17..24 and y 18..23. Clamping repeats the border pixels and keeps the index inside the
  // frame.
  auto flat = [&](int cx, int cy) {
    const std::uint32_t first = frame[std::clamp(2 * cy - 2, 0, kHeight - 1) * kWidth + std::clamp(2 * cx - 3, 0, kWidth - 1)];
    for (int y = 2 * cy - 2; y <= 2 * cy + 3; ++y) {
      for (int x = 2 * cx - 3; x <= 2 * cx + 4; ++x) {
        if (frame[std::clamp(y, 0, kHeight - 1) * kWidth + std::clamp(x, 0, kWidth - 1)] != first) return false;
      }
    }
    return true;
  };
  int worstChroma = 0;
  std::size_t flatCount = 0;
  for (int cy = 0; cy < kHeight / 2; ++cy) {
    for (int cx = 0; cx < kWidth / 2; ++cx) {
      if (!flat(cx, cy)) continue;
      ++flatCount;
      for (int c = 0; c < 2; ++c) {
        const std::size_t at = static_cast<std::size_t>(cy) * kWidth + 2 * cx + c;
        worstChroma = std::max(worstChroma, std::abs(ours.chroma[at] - oracle.chroma[at]));
      }
    }
  }
  // Guards against an empty comparison: at least 10001 of the 57600 chroma samples must have been
  // flat.
  EXPECT_GT(flatCount, 10000u);
  EXPECT_LE(worstChroma, 1);
}

}  // namespace
