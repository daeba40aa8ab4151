// The shader program of the GPU colour conversion, compiled at run time: a full-screen triangle
// (vsMain), the NV12 luma and chroma passes (psY, psUV) and the 8-bit tone map (psTonemap), all
// reading the frame at t0 through the linear clamp sampler at s0 with ColorParams at b0.
#pragma once

#include <cstddef>
#include <string_view>

namespace brindle {

extern const char kColorConversionShaderSource[];
extern const std::size_t kColorConversionShaderSourceLength;

inline std::string_view ColorConversionShaderSource() {
  return {kColorConversionShaderSource, kColorConversionShaderSourceLength};
}

}  // namespace brindle
