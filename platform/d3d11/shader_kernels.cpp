// The scalar reference of the colour-conversion shaders.
#include "platform/d3d11/shader_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brindle::platform {
namespace {

struct Rgb {
  float r, g, b;
};

// An out-of-range Load reads 0, as Direct3D defines it.
Rgb Load(const TextureBytes& t, int x, int y) {
  if (x < 0 || y < 0 || x >= static_cast<int>(t.width) || y >= static_cast<int>(t.height)) return {0, 0, 0};
  // Rows are found by rowPitch, not by width, since a row may be padded.
  const std::uint8_t* p = t.data + static_cast<std::size_t>(y) * t.rowPitch + static_cast<std::size_t>(x) * FormatBytesPerPixel(t.format);
  switch (t.format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f};
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    case DXGI_FORMAT_R10G10B10A2_UNORM: {
      std::uint32_t v = 0;
      std::memcpy(&v, p, 4);
      // Red sits in the lowest ten bits, then green, then blue; the top two bits, alpha, are
      // dropped.
      return {(v & 1023) / 1023.0f, ((v >> 10) & 1023) / 1023.0f, ((v >> 20) & 1023) / 1023.0f};
    }
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
      std::uint16_t h[3];
      std::memcpy(h, p, 6);
      return {HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2])};
    }
    default:
      return {0, 0, 0};
  }
}

// The vector Lerp uses this same order of operations. The form a * (1 - t) + b * t can round
// differently and so change a byte.
Rgb Lerp(const Rgb& a, const Rgb& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Texel-centre bilinear filtering with clamped addresses (or the nearest texel), at normalised
// coordinates (u, v).
Rgb Sample(const KernelInputs& in, float u, float v) {
  const TextureBytes& t = in.source;
  const int w = static_cast<int>(t.width), h = static_cast<int>(t.height);
  if (!in.linearFilter) {
    // The halves cancel, leaving floor(u * w): u = 0.5 over 4 texels picks texel 2, and u = 1
    // gives 4, which the clamp brings back to 3.
    const float x = u * w - 0.5f, y = v * h - 0.5f;
    const int ix = std::clamp(static_cast<int>(std::floor(x + 0.5f)), 0, w - 1);
    const int iy = std::clamp(static_cast<int>(std::floor(y + 0.5f)), 0, h - 1);
    return Load(t, ix, iy);
  }
  const AxisTap across = BilinearTap(u, w), down = BilinearTap(v, h);
  const Rgb top = Lerp(Load(t, across.first, down.first), Load(t, across.second, down.first), across.weight);
  const Rgb bottom = Lerp(Load(t, across.first, down.second), Load(t, across.second, down.second), across.weight);
  return Lerp(top, bottom, down.weight);
}

// Brings a source colour to sRGB-encoded 0..1. Mode 0 is passed through unchanged; the other modes
// are scaled so that SDR white becomes 1, clipped, and then encoded.
Rgb ToSrgb(const KernelColorParams& params, Rgb c) {
  if (params.mode == 0) return c;
  // A scale below 1, zero included, counts as 1, so the divisions below never meet zero.
  const float white = std::max(params.sdrWhiteScale, 1.0f);
  if (params.mode == 1) {
    c = {std::max(c.r, 0.0f) / white, std::max(c.g, 0.0f) / white, std::max(c.b, 0.0f) / white};
  } else {
    const float r = PqToLinearNits(c.r), g = PqToLinearNits(c.g), b = PqToLinearNits(c.b);
    // PQ yields absolute nits while scRGB's 1.0 means 80 nits, hence the factor: a white scale of
    // 2.5 puts 1.0 at 200 nits.
    const float scale = white * 80.0f;
    // BT.2020 to BT.709 primaries, in linear light. Colours outside the smaller gamut come out
    // negative in some channel and are cut to 0.
    c = {std::max(1.6604910f * r - 0.5876411f * g - 0.0728499f * b, 0.0f) / scale,
         std::max(-0.1245505f * r + 1.1328999f * g - 0.0083494f * b, 0.0f) / scale,
         std::max(-0.0181508f * r - 0.1005789f * g + 1.1187297f * b, 0.0f) / scale};
  }
  // Dividing by the largest channel keeps the ratios and so the hue: (2, 1, 0.5) becomes (1, 0.5,
  // 0.25), where clamping each channel would give (1, 1, 0.5).
  const float largest = std::max({c.r, c.g, c.b});
  if (largest > 1.0f) c = {c.r / largest, c.g / largest, c.b / largest};
  return {LinearToSrgb(c.r), LinearToSrgb(c.g), LinearToSrgb(c.b)};
}

// Chooses between direct texel reads and filtering. The vector kernels hold their own copy of this
// test, and both must agree for the bytes to match.
bool SameSize(const KernelInputs& in) {
  return in.source.width == static_cast<UINT>(in.params.dstWidth) &&
         in.source.height == static_cast<UINT>(in.params.dstHeight);
}

KernelColor Luma(const KernelInputs& in, int x, int y) {
  Rgb c;
  if (SameSize(in)) {
    c = Load(in.source, x, y);
  } else {
    c = Sample(in, (x + 0.5f) / in.params.dstWidth, (y + 0.5f) / in.params.dstHeight);
  }
  c = ToSrgb(in.params, c);
  // BT.709 luma in limited range: black gives 16 and white 235 once Store has scaled by 255.
  const float luma = std::clamp((16.0f + 219.0f * (0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b)) / 255.0f, 0.0f, 1.0f);
  return {luma, 0, 0, 1};
}

KernelColor Chroma(const KernelInputs& in, int x, int y) {
  Rgb c;
  // Positions in luma pixels on texel edges, not centres, so one bilinear tap averages neighbours.
  // For x = 3, left = 6 blends columns 5 and 6, right = 7 blends 6 and 7; their mean weighs
  // columns 5, 6, 7 by 1/4, 1/2, 1/4, and the row position averages rows 2y and 2y + 1.
  const float left = 2.0f * x, right = 2.0f * x + 1.0f, row = 2.0f * y + 1.0f;
  if (!SameSize(in)) {
    const Rgb a = ToSrgb(in.params, Sample(in, left / in.params.dstWidth, row / in.params.dstHeight));
    const Rgb b = ToSrgb(in.params, Sample(in, right / in.params.dstWidth, row / in.params.dstHeight));
    c = Lerp(a, b, 0.5f);
  } else if (in.params.mode == 0) {
    const float w = static_cast<float>(in.source.width), h = static_cast<float>(in.source.height);
    c = Lerp(Sample(in, left / w, row / h), Sample(in, right / w, row / h), 0.5f);
  } else {
    // The sampler would blend values before the sRGB curve, so here the six texels are each
    // converted first and then weighted as the taps of the SDR branch would weigh them.
    const int w = static_cast<int>(in.source.width), h = static_cast<int>(in.source.height);
    // Clamping repeats the edge texel: at x = 0 column 0 gets 1/4 + 1/2, and an odd width or
    // height reuses its last column or row.
    const int columns[3] = {std::max(2 * x - 1, 0), std::min(2 * x, w - 1), std::min(2 * x + 1, w - 1)};
    const int rows[2] = {std::min(2 * y, h - 1), std::min(2 * y + 1, h - 1)};
    constexpr float kColumnWeight[3] = {0.25f, 0.5f, 0.25f};
    c = {0, 0, 0};
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 3; ++i) {
        const Rgb s = ToSrgb(in.params, Load(in.source, columns[i], rows[j]));
        const float weight = kColumnWeight[i] * 0.5f;
        c = {c.r + s.r * weight, c.g + s.g * weight, c.b + s.b * weight};
      }
    }
  }
  // Each row of weights sums to 0, so any grey gives 128; pure blue gives Cb 128 + 112 = 240, the
  // top of the range.
  const float cb = std::clamp((128.0f + 224.0f * (-0.114572f * c.r - 0.385428f * c.g + 0.5f * c.b)) / 255.0f, 0.0f, 1.0f);
  const float cr = std::clamp((128.0f + 224.0f * (0.5f * c.r - 0.454153f * c.g - 0.045847f * c.b)) / 255.0f, 0.0f, 1.0f);
  return {cb, cr, 0, 1};
}

// The caller keeps x and y inside the target, as they are not checked here. A format not listed is
// left unwritten.
void Store(const TextureBytes& target, int x, int y, const KernelColor& c) {
  std::uint8_t* p = target.data + static_cast<std::size_t>(y) * target.rowPitch;
  switch (target.format) {
    case DXGI_FORMAT_R8_UNORM:
      p[x] = FloatToUnorm8(c.r);
      break;
    case DXGI_FORMAT_R8G8_UNORM:
      p[2 * x] = FloatToUnorm8(c.r);
      p[2 * x + 1] = FloatToUnorm8(c.g);
      break;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      p[4 * x] = FloatToUnorm8(c.b);
      p[4 * x + 1] = FloatToUnorm8(c.g);
      p[4 * x + 2] = FloatToUnorm8(c.r);
      p[4 * x + 3] = FloatToUnorm8(c.a);
      break;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      p[4 * x] = FloatToUnorm8(c.r);
      p[4 * x + 1] = FloatToUnorm8(c.g);
      p[4 * x + 2] = FloatToUnorm8(c.b);
      p[4 * x + 3] = FloatToUnorm8(c.a);
      break;
    default:
      break;
  }
}

}  // namespace

float LinearToSrgb(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  if (c < 0.0031308f) return 12.92f * c;
  return 1.055f * std::pow(std::max(c, 0.0031308f), 1.0f / 2.4f) - 0.055f;
}

float PqToLinearNits(float pq) {
  constexpr float m1 = 2610.0f / 16384.0f, m2 = 2523.0f / 32.0f;
  constexpr float c1 = 3424.0f / 4096.0f, c2 = 2413.0f / 128.0f, c3 = 2392.0f / 128.0f;
  const float p = std::pow(std::clamp(pq, 0.0f, 1.0f), 1.0f / m2);
  // The first max keeps the base of pow from going negative, which would give NaN, so code 0
  // yields 0 nits. At pq = 1 numerator and divisor are equal, giving 10000.
  return 10000.0f * std::pow(std::max(p - c1, 0.0f) / std::max(c2 - c3 * p, 0.000001f), 1.0f / m1);
}

AxisTap BilinearTap(float u, int size) {
  const float x = u * size - 0.5f;
  // Floor, not a cast, since x can be negative: u = 0 gives x = -0.5 and whole = -1, both indices
  // clamp to 0, and the weight no longer matters. In the interior, u = 0.5 over 4 texels gives
  // texels 1 and 2 at weight 0.5. `size` must be at least 1.
  const float whole = std::floor(x);
  return AxisTap{std::clamp(static_cast<int>(whole), 0, size - 1), std::clamp(static_cast<int>(whole) + 1, 0, size - 1),
                 x - whole};
}

float HalfToFloat(std::uint16_t half) {
  const std::uint32_t sign = (half & 0x8000u) << 16;
  std::uint32_t exponent = (half >> 10) & 0x1F;
  std::uint32_t mantissa = half & 0x3FF;
  std::uint32_t bits;
  if (exponent == 0x1F) {
    // Infinity and NaN keep their mantissa bits under float's all-ones exponent.
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    // 112 is the difference of the exponent biases, 127 - 15: half 0x3C00 has exponent 15, becomes
    // 127, and reads as 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // A subnormal half: normalise it.
    exponent = 113;
    // Shifts until the implicit leading bit appears. Mantissa 1 takes ten shifts, so the exponent
    // falls from 113 to 103, which is 2^-24.
    while ((mantissa & 0x400) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    bits = sign | (exponent << 23) | ((mantissa & 0x3FF) << 13);
  }
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// Round to nearest; below the smallest subnormal gives 0, above the largest half infinity.
std::uint16_t FloatToHalf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7FFFFF;
  if (exponent <= 0) {
    if (exponent < -10) return static_cast<std::uint16_t>(sign);
    mantissa |= 0x800000;
    // The implicit bit is now explicit, and the shift lines it up with units of 2^-24: at exponent
    // 0, 2^-15 shifts by 14 and gives 512.
    const int shift = 14 - exponent;
    std::uint32_t half = mantissa >> shift;
    if ((mantissa >> (shift - 1)) & 1) ++half;  // round half up
    return static_cast<std::uint16_t>(sign | half);
  }
  if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00);
  std::uint32_t half = sign | (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
  // A carry out of the mantissa runs into the exponent, as it should: 65520 goes from 0x7BFF to
  // 0x7C00, infinity.
  if (mantissa & 0x1000) ++half;  // round to nearest
  return static_cast<std::uint16_t>(half);
}

// Direct3D's float-to-UNORM rule: clamp (NaN is 0), scale, round to nearest.
std::uint8_t FloatToUnorm8(float value) {
  // Written as a negation because every comparison with NaN is false; `value <= 0.0f` would let
  // NaN reach the cast.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<std::uint8_t>(value * 255.0f + 0.5f);
}

KernelColor ShadeScalar(ShaderKernel kernel, const KernelInputs& inputs, int x, int y) {
  switch (kernel) {
    case ShaderKernel::kLuma:
      return Luma(inputs, x, y);
    case ShaderKernel::kChroma:
      return Chroma(inputs, x, y);
    case ShaderKernel::kToneMap: {
      // The tone map never scales: target pixel (x, y) reads source texel (x, y), and pixels past
      // the source come out opaque black.
      const Rgb c = ToSrgb(inputs.params, Load(inputs.source, x, y));
      return {c.r, c.g, c.b, 1};
    }
    case ShaderKernel::kFullScreenTriangle:
      break;
  }
  return {0, 0, 0, 0};
}

void RunKernelScalar(ShaderKernel kernel, const KernelInputs& inputs, int left, int top, int right, int bottom) {
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) Store(inputs.target, x, y, ShadeScalar(kernel, inputs, x, y));
  }
}

void RunKernel(ShaderKernel kernel, const KernelInputs& inputs, int left, int top, int right, int bottom,
               bool allowVector) {
  // The vector path either covers the whole rectangle, handing row remainders to RunKernelScalar
  // itself, or returns false before writing, so the fallback can start from the beginning.
  if (allowVector && RunKernelAvx2(kernel, inputs, left, top, right, bottom)) return;
  RunKernelScalar(kernel, inputs, left, top, right, bottom);
}

}  // namespace brindle::platform
