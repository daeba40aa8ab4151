// A draw shaded in bands on several threads writes the very bytes of one pass over all its rows,
// for pictures large enough to be split and for those that are not, same size and scaled.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/d3d11/kernel_bands.h"

namespace {

using brindle::platform::KernelInputs;
using brindle::platform::ShaderKernel;
using brindle::platform::TextureBytes;

// Draws a random BGRA picture through the luma and chroma kernels twice, once with
// RunKernelInBands and once with RunKernel, and compares the two target buffers byte for byte.
// Both runs share the source and parameters, so only the way the rows are divided can make them
// differ.
struct Case {
  UINT sourceWidth, sourceHeight, width, height;
};

TEST(KernelBands, WriteTheBytesOfOnePass) {
  for (const Case c : {Case{1920, 1080, 1920, 1080}, Case{1920, 1080, 1280, 720}, Case{518, 262, 518, 262},
                       Case{64, 8, 64, 8}}) {
    // Seeding from the sizes gives a case the same picture on every run, so a mismatch can be
    // reproduced.
    std::mt19937 random(c.sourceWidth * 7 + c.width);
    std::vector<std::uint8_t> source(static_cast<std::size_t>(c.sourceWidth) * c.sourceHeight * 4);
    for (auto& byte : source) byte = static_cast<std::uint8_t>(random());
    for (ShaderKernel kernel : {ShaderKernel::kLuma, ShaderKernel::kChroma}) {
      const bool chroma = kernel == ShaderKernel::kChroma;
      // Chroma has half the size each way at two bytes a pixel: 518x262 gives 259x131 with a pitch
      // of 518, so odd widths and heights are covered too.
      const UINT width = chroma ? c.width / 2 : c.width, height = chroma ? c.height / 2 : c.height;
      const UINT pitch = width * (chroma ? 2 : 1);
      // Both buffers start with the same filler, so a row that only one run leaves unwritten shows
      // up as a difference.
      std::vector<std::uint8_t> banded(static_cast<std::size_t>(pitch) * height, 0xAB), whole(banded);
      KernelInputs inputs;
      inputs.source = TextureBytes{source.data(), c.sourceWidth * 4, c.sourceWidth, c.sourceHeight,
                                   DXGI_FORMAT_B8G8R8A8_UNORM};
      // The parameters keep the full picture size for chroma as well; only the target and the
      // drawn rectangle are halved.
      inputs.params = {0, 1.0f, static_cast<float>(c.width), static_cast<float>(c.height)};
      const DXGI_FORMAT format = chroma ? DXGI_FORMAT_R8G8_UNORM : DXGI_FORMAT_R8_UNORM;
      inputs.target = TextureBytes{banded.data(), pitch, width, height, format};
      brindle::platform::RunKernelInBands(kernel, inputs, 0, 0, static_cast<int>(width), static_cast<int>(height));
      inputs.target = TextureBytes{whole.data(), pitch, width, height, format};
      brindle::platform::RunKernel(kernel, inputs, 0, 0, static_cast<int>(width), static_cast<int>(height));
      EXPECT_EQ(banded, whole) << c.width << "x" << c.height << (chroma ? " chroma" : " luma");
    }
  }
}

}  // namespace
