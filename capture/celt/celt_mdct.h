// The forward MDCT of the CELT layer (RFC 6716 section 4.3.7 in the encoding direction) and the
// complex FFT under it. One set of tables serves the long (1920-point) and the short (240-point)
// transforms of a 20 ms frame.
#pragma once

#include <complex>

#include "capture/celt/celt_tables.h"

namespace brindle {

inline constexpr int kCeltMdctSize = 2 * kCeltFrameSamples;  // N of the long transform.
inline constexpr int kCeltFftSize = kCeltMdctSize / 4;        // 480 points.

struct CeltTransformTables {
  // RFC 6716 power-complementary window over the 120-sample overlap.
  float window[kCeltOverlap];
  // cos(2 pi j / 1920), j = 0..480.
  float trig[kCeltMdctSize / 4 + 1];
  // exp(-2 pi i j / 480).
  std::complex<float> fftTwiddles[kCeltFftSize];
};

// Computes the tables in double precision.
void CeltInitTransformTables(CeltTransformTables* tables);

// Forward complex DFT of n points (480 or 60), scaled by 1/n; `in` and `out` must differ and
// `work` holds n values. Mixed radix (5, 3, then 2s), self-sorting.
void CeltFft(const CeltTransformTables& tables, int n, const std::complex<float>* in,
             std::complex<float>* out, std::complex<float>* work);

// Forward MDCT of N = 1920 >> shift (shift 0 or 3) from N/2 + 120 input samples into N/2
// coefficients written `stride` apart.
void CeltForwardMdct(const CeltTransformTables& tables, const float* in, float* out, int shift,
                     int stride);

}  // namespace brindle
