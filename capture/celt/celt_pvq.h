// Pyramid vector quantisation of a unit-norm band shape (RFC 6716 section 4.3.4): the spreading
// rotation, the pulse search, and the enumeration (CWRS) that codes the pulse vector.
#pragma once

#include <cstdint>

#include "capture/celt/celt_range_encoder.h"

namespace brindle {

// U(n, k) of RFC 6716 section 4.3.4.1 (V(n, k) = U(n, k) + U(n, k + 1)), for n <= 176 and
// k <= 129; values that do not fit 32 bits saturate (the pulse cache never asks for them).
std::uint32_t CeltPvqU(int n, int k);
// V(n, k): the number of integer vectors of n dimensions whose absolute values sum to k.
std::uint32_t CeltPvqV(int n, int k);

// The enumeration index of pulse vector y (n >= 2) in [0, V(n, sum |y|)).
std::uint32_t CeltPulseVectorIndex(const int* y, int n);
// Codes y (k pulses) uniformly over V(n, k) values.
void CeltEncodePulses(RangeEncoder& coder, const int* y, int n, int k);

// Pseudo-pulse count q to pulses: q below 8 as is, else (8 + q mod 8) << (q / 8 - 1).
int CeltGetPulses(int q);
// The pseudo-pulse count whose cost best matches `bits` (1/8 bits) in band `band` at block size
// lm, and the cost of a count.
int CeltBitsToPulses(int band, int lm, int bits);
int CeltPulsesToBits(int band, int lm, int q);

// The spreading rotation applied before the search (forward direction), RFC 6716 4.3.4.3.
void CeltExpRotation(float* x, int n, int blocks, int k, int spread);

// Rotates, searches the k-pulse vector nearest to x (n coefficients, `blocks` interleaved short
// blocks) and codes it. x is modified.
void CeltPvqSearch(RangeEncoder& coder, float* x, int n, int k, int spread, int blocks);

}  // namespace brindle
