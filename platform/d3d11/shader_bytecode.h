// What D3DCompile's bytecode holds here: the CPU kernel of one entry point of the colour
// conversion program, and its stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brindle::platform {

enum class ShaderKernel : std::uint32_t {
  kFullScreenTriangle = 1,  // vsMain
  kLuma = 2,                // psY
  kChroma = 3,              // psUV
  kToneMap = 4,             // psTonemap
};

std::vector<std::uint8_t> EncodeShaderBytecode(ShaderKernel kernel);
// False for bytes D3DCompile did not make.
bool DecodeShaderBytecode(const void* bytes, std::size_t size, ShaderKernel& kernel);
inline bool IsPixelKernel(ShaderKernel kernel) { return kernel != ShaderKernel::kFullScreenTriangle; }

}  // namespace brindle::platform
