// AVX2 kernels for the SDR luma and chroma passes, at the same size and scaled, and for the HDR
// tone map. They compute in the scalar reference's order, operation for operation and without
// fused multiply-adds, take their filter taps from the same BilinearTap and the PQ curve from a
// table of the reference's own values, and find each sRGB byte among the reference curve's
// thresholds, so that they write the very same bytes; the last pixels of a row that do not fill
// a vector go to the reference.
#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/d3d11/shader_kernels.h"

namespace brindle::platform {
namespace {

#define BRINDLE_AVX2 __attribute__((target("avx2")))

struct Channels {
  __m256 r, g, b;
};

// Eight 32-bit pixels as floats in 0..1, in the order of the source format.
BRINDLE_AVX2 Channels Unpack(__m256i pixels, bool bgra) {
  const __m256i mask = _mm256_set1_epi32(0xFF);
  const __m256 scale = _mm256_set1_ps(255.0f);
  const __m256 low = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(pixels, mask)), scale);
  const __m256 middle = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 8), mask)), scale);
  const __m256 high = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 16), mask)), scale);
  return bgra ? Channels{high, middle, low} : Channels{low, middle, high};
}

BRINDLE_AVX2 __m256 Lerp(__m256 a, __m256 b, __m256 t) { return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t)); }

BRINDLE_AVX2 Channels Lerp(const Channels& a, const Channels& b, __m256 t) {
  return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t)};
}

// Direct3D's UNORM rounding after the kernels' clamp to 0..1.
BRINDLE_AVX2 __m256i ToUnorm8(__m256 value) {
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

BRINDLE_AVX2 __m256 Luma(const Channels& c) {
  const __m256 weighted = _mm256_add_ps(
      _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.2126f), c.r), _mm256_mul_ps(_mm256_set1_ps(0.7152f), c.g)),
      _mm256_mul_ps(_mm256_set1_ps(0.0722f), c.b));
  return _mm256_div_ps(_mm256_add_ps(_mm256_set1_ps(16.0f), _mm256_mul_ps(_mm256_set1_ps(219.0f), weighted)),
                       _mm256_set1_ps(255.0f));
}

BRINDLE_AVX2 void StoreBytes(__m256i values, std::uint8_t* target) {
  const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(target), _mm_packus_epi16(words, words));
}

// Two bytes a pixel (the chroma plane's Cb, Cr).
BRINDLE_AVX2 void StorePairs(__m256i first, __m256i second, std::uint8_t* target) {
  const __m256i pairs = _mm256_or_si256(first, _mm256_slli_epi32(second, 8));
  const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(target), words);
}

const int* RowOf(const TextureBytes& t, int y) {
  return reinterpret_cast<const int*>(t.data + static_cast<std::size_t>(y) * t.rowPitch);
}

// One bilinear sample for eight pixels, from per-column taps and one row tap.
struct ColumnTaps {
  std::vector<int> first, second;
  std::vector<float> weight;
  // Per group of eight columns: the first of 24 consecutive texels that hold both taps of all
  // eight (-1 when they do not fit, as when shrinking by more than about three), and each tap's
  // place among them. Three loads and a few permutes a row then replace four gathers.
  std::vector<int> windowStart;
  std::vector<int> firstInWindow, secondInWindow;
};

constexpr int kWindow = 24;

struct Window {
  __m256i low, middle, high;
};

BRINDLE_AVX2 Window LoadWindow(const int* row, int start) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + start)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + start + 8)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + start + 16))};
}

// The window's texels at `places` (0..23).
BRINDLE_AVX2 __m256i PickFromWindow(const Window& window, __m256i places) {
  const __m256i pastLow = _mm256_cmpgt_epi32(places, _mm256_set1_epi32(7));
  const __m256i pastMiddle = _mm256_cmpgt_epi32(places, _mm256_set1_epi32(15));
  const __m256i lowOrMiddle = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(window.low, places),
                                                 _mm256_permutevar8x32_epi32(window.middle, places), pastLow);
  return _mm256_blendv_epi8(lowOrMiddle, _mm256_permutevar8x32_epi32(window.high, places), pastMiddle);
}

BRINDLE_AVX2 Channels Sample8(const TextureBytes& t, bool bgra, const ColumnTaps& taps, int at, const AxisTap& down) {
  const __m256 across = _mm256_loadu_ps(taps.weight.data() + at);
  const int* top = RowOf(t, down.first);
  const int* bottom = RowOf(t, down.second);
  const int start = taps.windowStart[at / 8];
  __m256i a, b, c, d;
  if (start >= 0) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps.firstInWindow.data() + at));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps.secondInWindow.data() + at));
    const Window upper = LoadWindow(top, start), lower = LoadWindow(bottom, start);
    a = PickFromWindow(upper, first);
    b = PickFromWindow(upper, second);
    c = PickFromWindow(lower, first);
    d = PickFromWindow(lower, second);
  } else {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps.first.data() + at));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps.second.data() + at));
    a = _mm256_i32gather_epi32(top, x0, 4);
    b = _mm256_i32gather_epi32(top, x1, 4);
    c = _mm256_i32gather_epi32(bottom, x0, 4);
    d = _mm256_i32gather_epi32(bottom, x1, 4);
  }
  return Lerp(Lerp(Unpack(a, bgra), Unpack(b, bgra), across), Lerp(Unpack(c, bgra), Unpack(d, bgra), across),
              _mm256_set1_ps(down.weight));
}

ColumnTaps TapsFor(int left, int right, int width, float step, float offset, float divisor) {
  ColumnTaps taps;
  for (int x = left; x < right; ++x) {
    const AxisTap tap = BilinearTap((step * x + offset) / divisor, width);
    taps.first.push_back(tap.first);
    taps.second.push_back(tap.second);
    taps.weight.push_back(tap.weight);
  }
  taps.firstInWindow.resize(taps.first.size());
  taps.secondInWindow.resize(taps.first.size());
  for (std::size_t group = 0; group + 8 <= taps.first.size(); group += 8) {
    const auto begin = taps.first.begin() + group;
    const int start = std::min(*std::min_element(begin, begin + 8),
                               *std::min_element(taps.second.begin() + group, taps.second.begin() + group + 8));
    const int end = std::max(*std::max_element(begin, begin + 8),
                             *std::max_element(taps.second.begin() + group, taps.second.begin() + group + 8));
    const bool fits = end - start < kWindow && start + kWindow <= width;
    taps.windowStart.push_back(fits ? start : -1);
    for (std::size_t i = group; i < group + 8; ++i) {
      taps.firstInWindow[i] = taps.first[i] - start;
      taps.secondInWindow[i] = taps.second[i] - start;
    }
  }
  return taps;
}

bool SameSize(const KernelInputs& in) {
  return in.source.width == static_cast<UINT>(in.params.dstWidth) &&
         in.source.height == static_cast<UINT>(in.params.dstHeight);
}

BRINDLE_AVX2 void LumaRows(const KernelInputs& in, bool bgra, int left, int top, int right, int bottom) {
  const bool same = SameSize(in);
  const int w = static_cast<int>(in.source.width), h = static_cast<int>(in.source.height);
  const ColumnTaps taps = same ? ColumnTaps{} : TapsFor(left, right, w, 1.0f, 0.5f, in.params.dstWidth);
  const int vectorEnd = left + (right - left) / 8 * 8;
  for (int y = top; y < bottom; ++y) {
    std::uint8_t* target = in.target.data + static_cast<std::size_t>(y) * in.target.rowPitch;
    const AxisTap down = same ? AxisTap{} : BilinearTap((y + 0.5f) / in.params.dstHeight, h);
    for (int x = left; x < vectorEnd; x += 8) {
      Channels c;
      if (same) {
        c = Unpack(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(RowOf(in.source, y) + x)), bgra);
      } else {
        c = Sample8(in.source, bgra, taps, x - left, down);
      }
      StoreBytes(ToUnorm8(Luma(c)), target + x);
    }
    if (vectorEnd < right) RunKernelScalar(ShaderKernel::kLuma, in, vectorEnd, y, right, y + 1);
  }
}

// At the same size every chroma pixel's first sample reads columns 2x - 1 and 2x, its second 2x
// and 2x + 1 (only the weights differ from 1/2 by rounding, and come from the taps), so eight
// chroma pixels read sixteen consecutive texels a row plus one before them: loaded once and
// converted once instead of gathered per sample.
bool SitedTaps(const ColumnTaps& first, const ColumnTaps& second, int left) {
  for (std::size_t i = 0; i < first.first.size(); ++i) {
    const int x = left + static_cast<int>(i);
    if (first.first[i] != std::max(2 * x - 1, 0) || first.second[i] != 2 * x || second.first[i] != 2 * x ||
        second.second[i] != 2 * x + 1) {
      return false;
    }
  }
  return true;
}

// One row's two samples for chroma pixels x .. x + 7 from its texels 2x - 1 .. 2x + 15.
BRINDLE_AVX2 void SitedRow(const TextureBytes& t, bool bgra, int row, int x, Channels& before, Channels& even,
                           Channels& odd) {
  const int* pixels = RowOf(t, row);
  const __m256 low = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 2 * x)));
  const __m256 high = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 2 * x + 8)));
  const __m256i evens = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(low, high, 0x88)), 0xD8);
  const __m256i odds = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(low, high, 0xDD)), 0xD8);
  // Columns 2x - 1, 2x + 1, ..., 2x + 13: the odd ones moved up by one, the first clamped at 0.
  const __m256i shifted = _mm256_permutevar8x32_epi32(odds, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
  const __m256i beforeTexels = _mm256_blend_epi32(shifted, _mm256_set1_epi32(pixels[std::max(2 * x - 1, 0)]), 1);
  even = Unpack(evens, bgra);
  odd = Unpack(odds, bgra);
  before = Unpack(beforeTexels, bgra);
}

BRINDLE_AVX2 Channels SitedSamples(const TextureBytes& t, bool bgra, int x, const AxisTap& down, __m256 firstWeight,
                                   __m256 secondWeight) {
  Channels beforeTop, evenTop, oddTop, beforeBottom, evenBottom, oddBottom;
  SitedRow(t, bgra, down.first, x, beforeTop, evenTop, oddTop);
  SitedRow(t, bgra, down.second, x, beforeBottom, evenBottom, oddBottom);
  const __m256 vertical = _mm256_set1_ps(down.weight);
  const Channels a = Lerp(Lerp(beforeTop, evenTop, firstWeight), Lerp(beforeBottom, evenBottom, firstWeight), vertical);
  const Channels b = Lerp(Lerp(evenTop, oddTop, secondWeight), Lerp(evenBottom, oddBottom, secondWeight), vertical);
  return Lerp(a, b, _mm256_set1_ps(0.5f));
}

BRINDLE_AVX2 void ChromaRows(const KernelInputs& in, bool bgra, int left, int top, int right, int bottom) {
  const bool same = SameSize(in);
  const int w = static_cast<int>(in.source.width), h = static_cast<int>(in.source.height);
  const float divideX = same ? static_cast<float>(w) : in.params.dstWidth;
  const float divideY = same ? static_cast<float>(h) : in.params.dstHeight;
  const ColumnTaps first = TapsFor(left, right, w, 2.0f, 0.0f, divideX);
  const ColumnTaps second = TapsFor(left, right, w, 2.0f, 1.0f, divideX);
  const int vectorEnd = left + (right - left) / 8 * 8;
  const __m256 half = _mm256_set1_ps(0.5f);
  const bool sited = same && SitedTaps(first, second, left);
  for (int y = top; y < bottom; ++y) {
    std::uint8_t* target = in.target.data + static_cast<std::size_t>(y) * in.target.rowPitch;
    const AxisTap down = BilinearTap((2.0f * y + 1.0f) / divideY, h);
    for (int x = left; x < vectorEnd; x += 8) {
      const Channels c =
          sited ? SitedSamples(in.source, bgra, x, down, _mm256_loadu_ps(first.weight.data() + (x - left)),
                               _mm256_loadu_ps(second.weight.data() + (x - left)))
                : Lerp(Sample8(in.source, bgra, first, x - left, down), Sample8(in.source, bgra, second, x - left, down),
                       half);
      const __m256 cb = _mm256_div_ps(
          _mm256_add_ps(_mm256_set1_ps(128.0f),
                        _mm256_mul_ps(_mm256_set1_ps(224.0f),
                                      _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(-0.114572f), c.r),
                                                                  _mm256_mul_ps(_mm256_set1_ps(0.385428f), c.g)),
                                                    _mm256_mul_ps(_mm256_set1_ps(0.5f), c.b)))),
          _mm256_set1_ps(255.0f));
      const __m256 cr = _mm256_div_ps(
          _mm256_add_ps(_mm256_set1_ps(128.0f),
                        _mm256_mul_ps(_mm256_set1_ps(224.0f),
                                      _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), c.r),
                                                                  _mm256_mul_ps(_mm256_set1_ps(0.454153f), c.g)),
                                                    _mm256_mul_ps(_mm256_set1_ps(0.045847f), c.b)))),
          _mm256_set1_ps(255.0f));
      StorePairs(ToUnorm8(cb), ToUnorm8(cr), target + 2 * x);
    }
    if (vectorEnd < right) RunKernelScalar(ShaderKernel::kChroma, in, vectorEnd, y, right, y + 1);
  }
}

// The sRGB byte of linear light c as the reference computes it (FloatToUnorm8 of LinearToSrgb),
// found from c's float bits: a table by the bits' top 17 (sign, exponent, 8 mantissa bits) gives
// the byte at the bucket's start, and the curve's thresholds inside a bucket (at most `steps`)
// raise it.
class SrgbBytes {
 public:
  SrgbBytes() {
    // threshold[k]: the smallest c whose byte is at least k (the curve only rises).
    threshold_.assign(257, std::bit_cast<float>(0x7F800000u));
    for (int k = 1; k <= 255; ++k) {
      std::uint32_t low = 0, high = std::bit_cast<std::uint32_t>(1.0f);
      while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (Byte(std::bit_cast<float>(middle)) >= k) {
          high = middle;
        } else {
          low = middle + 1;
        }
      }
      threshold_[k] = std::bit_cast<float>(low);
    }
    const std::uint32_t buckets = (std::bit_cast<std::uint32_t>(1.0f) >> kShift) + 1;
    base_.resize(buckets);
    for (std::uint32_t b = 0; b < buckets; ++b) {
      const float first = std::bit_cast<float>(b << kShift);
      const float last = std::bit_cast<float>(std::min((b << kShift) | ((1u << kShift) - 1), std::bit_cast<std::uint32_t>(1.0f)));
      base_[b] = Byte(first);
      steps_ = std::max(steps_, Byte(last) - base_[b]);
    }
  }
  const int* base() const { return base_.data(); }
  const float* threshold() const { return threshold_.data(); }
  int steps() const { return steps_; }
  static constexpr int kShift = 15;

 private:
  static int Byte(float c) { return FloatToUnorm8(LinearToSrgb(c)); }
  std::vector<int> base_;
  std::vector<float> threshold_;
  int steps_ = 0;
};

const SrgbBytes& Srgb() {
  static const SrgbBytes* table = new SrgbBytes();
  return *table;
}

// The PQ curve of every 10-bit code, as the reference computes it.
const std::vector<float>& PqNits() {
  static const std::vector<float>* table = [] {
    auto* values = new std::vector<float>(1024);
    for (int code = 0; code < 1024; ++code) (*values)[code] = PqToLinearNits(code / 1023.0f);
    return values;
  }();
  return *table;
}

BRINDLE_AVX2 __m256i SrgbByte(__m256 c, const SrgbBytes& table) {
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(c, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  __m256i byte = _mm256_i32gather_epi32(table.base(), _mm256_srli_epi32(_mm256_castps_si256(clamped), SrgbBytes::kShift), 4);
  for (int step = 0; step < table.steps(); ++step) {
    const __m256i next = _mm256_add_epi32(byte, _mm256_set1_epi32(1));
    const __m256 limit = _mm256_i32gather_ps(table.threshold(), next, 4);
    byte = _mm256_sub_epi32(byte, _mm256_castps_si256(_mm256_cmp_ps(clamped, limit, _CMP_GE_OQ)));
  }
  return byte;
}

// psTonemap for scRGB half floats (mode 1) or PQ R10G10B10A2 (mode 2) into a B8G8R8A8 target.
__attribute__((target("avx2,f16c"))) void ToneMapRows(const KernelInputs& in, int left, int top, int right, int bottom) {
  const SrgbBytes& srgb = Srgb();
  const float* pq = PqNits().data();
  const __m256 white = _mm256_set1_ps(std::max(in.params.sdrWhiteScale, 1.0f));
  const __m256 scale = _mm256_set1_ps(std::max(in.params.sdrWhiteScale, 1.0f) * 80.0f);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const int width = std::min<int>(right, static_cast<int>(in.source.width));
  const int vectorEnd = left + std::max(0, width - left) / 8 * 8;
  for (int y = top; y < bottom; ++y) {
    std::uint8_t* target = in.target.data + static_cast<std::size_t>(y) * in.target.rowPitch;
    const std::uint8_t* source = in.source.data + static_cast<std::size_t>(y) * in.source.rowPitch;
    const int end = y < static_cast<int>(in.source.height) ? vectorEnd : left;
    for (int x = left; x < end; x += 8) {
      __m256 r, g, b;
      if (in.params.mode == 1) {
        // Four half floats a pixel: R, G, B, A.
        alignas(32) std::uint16_t halves[4][8];
        for (int i = 0; i < 8; ++i) {
          for (int c = 0; c < 3; ++c) std::memcpy(&halves[c][i], source + (x + i) * 8 + c * 2, 2);
        }
        r = _mm256_div_ps(_mm256_max_ps(_mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(halves[0]))), zero), white);
        g = _mm256_div_ps(_mm256_max_ps(_mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(halves[1]))), zero), white);
        b = _mm256_div_ps(_mm256_max_ps(_mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(halves[2]))), zero), white);
      } else {
        const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x * 4));
        const __m256i mask = _mm256_set1_epi32(1023);
        const __m256 pr = _mm256_i32gather_ps(pq, _mm256_and_si256(packed, mask), 4);
        const __m256 pg = _mm256_i32gather_ps(pq, _mm256_and_si256(_mm256_srli_epi32(packed, 10), mask), 4);
        const __m256 pb = _mm256_i32gather_ps(pq, _mm256_and_si256(_mm256_srli_epi32(packed, 20), mask), 4);
        r = _mm256_div_ps(
            _mm256_max_ps(_mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(1.6604910f), pr),
                                                      _mm256_mul_ps(_mm256_set1_ps(0.5876411f), pg)),
                                        _mm256_mul_ps(_mm256_set1_ps(0.0728499f), pb)),
                          zero),
            scale);
        g = _mm256_div_ps(
            _mm256_max_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(-0.1245505f), pr),
                                                      _mm256_mul_ps(_mm256_set1_ps(1.1328999f), pg)),
                                        _mm256_mul_ps(_mm256_set1_ps(0.0083494f), pb)),
                          zero),
            scale);
        b = _mm256_div_ps(
            _mm256_max_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(-0.0181508f), pr),
                                                      _mm256_mul_ps(_mm256_set1_ps(0.1005789f), pg)),
                                        _mm256_mul_ps(_mm256_set1_ps(1.1187297f), pb)),
                          zero),
            scale);
      }
      // The hue-preserving clip: above 1, every channel is divided by the largest.
      const __m256 largest = _mm256_max_ps(_mm256_max_ps(r, g), b);
      const __m256 over = _mm256_cmp_ps(largest, one, _CMP_GT_OQ);
      r = _mm256_blendv_ps(r, _mm256_div_ps(r, largest), over);
      g = _mm256_blendv_ps(g, _mm256_div_ps(g, largest), over);
      b = _mm256_blendv_ps(b, _mm256_div_ps(b, largest), over);
      const __m256i pixels = _mm256_or_si256(
          _mm256_or_si256(SrgbByte(b, srgb), _mm256_slli_epi32(SrgbByte(g, srgb), 8)),
          _mm256_or_si256(_mm256_slli_epi32(SrgbByte(r, srgb), 16), _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + x * 4), pixels);
    }
    if (end < right) RunKernelScalar(ShaderKernel::kToneMap, in, end, y, right, y + 1);
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Read from CPUID itself: not every compiler's __builtin_cpu_supports knows "f16c". The AVX
// state it needs from the system is part of what HasAvx2 already asks.
bool HasF16c() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
  }();
  return has;
}

}  // namespace

bool RunKernelAvx2(ShaderKernel kernel, const KernelInputs& inputs, int left, int top, int right, int bottom) {
  const DXGI_FORMAT format = inputs.source.format;
  if (kernel == ShaderKernel::kToneMap) {
    const bool hdr = (inputs.params.mode == 1 && format == DXGI_FORMAT_R16G16B16A16_FLOAT) ||
                     (inputs.params.mode == 2 && format == DXGI_FORMAT_R10G10B10A2_UNORM);
    if (!HasAvx2() || !HasF16c() || !hdr || inputs.target.format != DXGI_FORMAT_B8G8R8A8_UNORM) {
      return false;
    }
    ToneMapRows(inputs, left, top, right, bottom);
    return true;
  }
  const bool bgra = format == DXGI_FORMAT_B8G8R8A8_UNORM;
  if (!HasAvx2() || inputs.params.mode != 0 || !inputs.linearFilter || (!bgra && format != DXGI_FORMAT_R8G8B8A8_UNORM)) {
    return false;
  }
  if (kernel == ShaderKernel::kLuma && inputs.target.format == DXGI_FORMAT_R8_UNORM) {
    LumaRows(inputs, bgra, left, top, right, bottom);
    return true;
  }
  if (kernel == ShaderKernel::kChroma && inputs.target.format == DXGI_FORMAT_R8G8_UNORM) {
    ChromaRows(inputs, bgra, left, top, right, bottom);
    return true;
  }
  return false;
}

}  // namespace brindle::platform
