// The CPU kernels behind the colour-conversion program's pixel shaders (psY, psUV, psTonemap),
// run by Direct3D's rules: each target pixel is shaded at its centre, a sampler filters between
// texel centres with the address mode clamped, and a UNORM target rounds to the nearest value.
// One scalar reference computes every pixel in single precision, as a GPU does; vector kernels
// (shader_kernels_avx2.cpp) take over the common cases where the processor has AVX2 and must
// give the same bytes.
#pragma once

#include <cstdint>

#include "platform/d3d11/d3d11_types.h"
#include "platform/d3d11/shader_bytecode.h"
#include "platform/d3d11/texture_memory.h"

namespace brindle::platform {

// The constant buffer at b0, 16 bytes.
struct KernelColorParams {
  std::uint32_t mode;  // 0 SDR, 1 scRGB, 2 PQ
  float sdrWhiteScale;
  float dstWidth;
  float dstHeight;
};

struct KernelInputs {
  TextureBytes source;  // in the view's (typed) format
  bool linearFilter = true;  // the sampler's filter; point sampling otherwise
  KernelColorParams params{};
  TextureBytes target;  // the bound plane: data at its first row, its size, the view's format
};

struct KernelColor {
  float r, g, b, a;
};

// The colour the pixel shader returns for target pixel (x, y).
KernelColor ShadeScalar(ShaderKernel kernel, const KernelInputs& inputs, int x, int y);
// Shades rows [top, bottom) and columns [left, right) of the target with the scalar reference.
void RunKernelScalar(ShaderKernel kernel, const KernelInputs& inputs, int left, int top, int right, int bottom);
// The same, through a vector kernel where one applies (all when `allowVector` is false).
void RunKernel(ShaderKernel kernel, const KernelInputs& inputs, int left, int top, int right, int bottom,
               bool allowVector = true);

// The vector kernels' own entry, false when none applies to these inputs or the processor lacks
// AVX2 (then nothing was written).
bool RunKernelAvx2(ShaderKernel kernel, const KernelInputs& inputs, int left, int top, int right, int bottom);

// One axis of a bilinear tap at normalised coordinate `u` over `size` texels: the two clamped
// texel indices and the weight of the second, computed once so that every kernel filters alike.
struct AxisTap {
  int first;
  int second;
  float weight;
};
AxisTap BilinearTap(float u, int size);

// Helpers shared by the kernels.
float LinearToSrgb(float c);        // the sRGB curve on c clamped to 0..1
float PqToLinearNits(float pq);     // the SMPTE ST 2084 EOTF
float HalfToFloat(std::uint16_t half);
std::uint16_t FloatToHalf(float value);
std::uint8_t FloatToUnorm8(float value);

}  // namespace brindle::platform
