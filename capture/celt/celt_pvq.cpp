/*
 * Turns one band of coefficients into a single integer for the range coder. CeltPvqSearch rotates
 * the band in place, sets the signs aside, places k unit pulses greedily, restores the signs and
 * passes the counts to CeltEncodePulses, which codes their rank among all V(n, k) vectors. Ranks
 * and totals both come from one table of U built at compile time. The cache functions trade bit
 * budgets for pseudo-pulse counts, which CeltGetPulses must convert before they can serve as k.
 */
#include "capture/celt/celt_pvq.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "capture/celt/celt_tables.h"

namespace brindle {
namespace {

constexpr int kMaxN = kCeltMaxBandSize;
constexpr int kMaxK = 129;  // 128 pulses, plus one for V(n, k) = U(n, k) + U(n, k + 1).
constexpr int kLogMaxPseudo = 6;

using UTable = std::array<std::array<std::uint32_t, kMaxK + 1>, kMaxN + 1>;

// U(0, 0) = 1, U(n, 0) = 0 for n > 0, U(0, k) = 0 for k > 0, and
// U(n, k) = U(n - 1, k) + U(n, k - 1) + U(n - 1, k - 1), saturating at 2^32 - 1.
constexpr UTable BuildUTable() {
  UTable u{};
  u[0][0] = 1;
  for (int n = 1; n <= kMaxN; n++) {
    for (int k = 1; k <= kMaxK; k++) {
      const std::uint64_t sum = std::uint64_t{u[n - 1][k]} + u[n][k - 1] + u[n - 1][k - 1];
      u[n][k] = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
    }
  }
  return u;
}

constexpr UTable kUTable = BuildUTable();

// Rotates pairs `stride` apart in place, first upwards and then back down. Each step reuses a
// value the step before has just written, so the order of the sweeps is part of the result.
void ExpRotation1(float* x, int len, int stride, float c, float s) {
  const float ms = -s;
  float* xp = x;
  for (int i = 0; i < len - stride; i++) {
    const float x1 = xp[0];
    const float x2 = xp[stride];
    xp[stride] = c * x2 + s * x1;
    *xp++ = c * x1 + ms * x2;
  }
  xp = &x[len - 2 * stride - 1];
  for (int i = len - 2 * stride - 1; i >= 0; i--) {
    const float x1 = xp[0];
    const float x2 = xp[stride];
    xp[stride] = c * x2 + s * x1;
    *xp-- = c * x1 + ms * x2;
  }
}

}  // namespace

std::uint32_t CeltPvqU(int n, int k) { return kUTable[n][k]; }

// Reads column k + 1, so k may be at most 128 here.
std::uint32_t CeltPvqV(int n, int k) { return kUTable[n][k] + kUTable[n][k + 1]; }

// Works from the last position to the first, with k as the pulse total so far. For y = {1, -1},
// the negative last entry gives 1 and U(2, 1) = 1 is added at position 0, so the index is 2 out of
// V(2, 2) = 8.
std::uint32_t CeltPulseVectorIndex(const int* y, int n) {
  int j = n - 1;
  std::uint32_t index = y[j] < 0 ? 1 : 0;
  int k = std::abs(y[j]);
  do {
    j--;
    index += CeltPvqU(n - j, k);
    k += std::abs(y[j]);
    if (y[j] < 0) index += CeltPvqU(n - j, k + 1);
  } while (j > 0);
  return index;
}

void CeltEncodePulses(RangeEncoder& coder, const int* y, int n, int k) {
  coder.EncodeUint(CeltPulseVectorIndex(y, n), CeltPvqV(n, k));
}

// The step between counts doubles every eight values of q: 13 stays 13, while 20 becomes (8 + 4)
// << 1 = 24.
int CeltGetPulses(int q) { return q < 8 ? q : (8 + (q & 7)) << ((q >> 3) - 1); }

int CeltBitsToPulses(int band, int lm, int bits) {
  const std::uint8_t* cache = CeltPulseCache(lm, band);
  int lo = 0;
  int hi = cache[0];
  // The cache stores each cost minus one, so the budget is shifted to match; a count of zero then
  // compares as -1.
  bits--;
  for (int i = 0; i < kLogMaxPseudo; i++) {
    const int mid = (lo + hi + 1) >> 1;
    if (static_cast<int>(cache[mid]) >= bits) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  // The nearer neighbour; a tie goes to the smaller count.
  const int below = lo == 0 ? -1 : static_cast<int>(cache[lo]);
  return bits - below <= static_cast<int>(cache[hi]) - bits ? lo : hi;
}

int CeltPulsesToBits(int band, int lm, int q) {
  const std::uint8_t* cache = CeltPulseCache(lm, band);
  return q == 0 ? 0 : cache[q] + 1;
}

void CeltExpRotation(float* x, int n, int blocks, int k, int spread) {
  static constexpr int kSpreadFactor[3] = {15, 10, 5};
  if (2 * k >= n || spread == 0) return;
  const int factor = kSpreadFactor[spread - 1];
  const float gain = static_cast<float>(n) / static_cast<float>(n + factor * k);
  const float theta = 0.5f * gain * gain;
  const float c = std::cos(0.5f * std::numbers::pi_v<float> * theta);
  const float s = std::sin(0.5f * std::numbers::pi_v<float> * theta);
  // Zero means no second rotation. With n = 16 and blocks = 1 the loop stops at 4, because 3 * 3 +
  // 3 = 12 is still below 16 and 4 * 4 + 4 = 20 is not.
  int stride2 = 0;
  if (n >= 8 * blocks) {
    // About sqrt(n / blocks), rounded.
    stride2 = 1;
    while ((stride2 * stride2 + stride2) * blocks + (blocks >> 2) < n) stride2++;
  }
  const int len = n / blocks;
  for (int i = 0; i < blocks; i++) {
    ExpRotation1(x + i * len, len, 1, c, -s);
    if (stride2) ExpRotation1(x + i * len, len, stride2, s, -c);
  }
}

void CeltPvqSearch(RangeEncoder& coder, float* x, int n, int k, int spread, int blocks) {
  CeltExpRotation(x, n, blocks, k, spread);

  int iy[kMaxN];
  float y[kMaxN];  // Twice the pulse count at each position.
  bool negative[kMaxN];
  for (int j = 0; j < n; j++) {
    negative[j] = x[j] < 0.0f;
    x[j] = std::fabs(x[j]);
    iy[j] = 0;
    y[j] = 0.0f;
  }
  float xy = 0.0f;
  float yy = 0.0f;
  int pulsesLeft = k;
  // Many pulses: start from the projection onto the pyramid, staying below k.
  if (k > (n >> 1)) {
    float sum = 0.0f;
    for (int j = 0; j < n; j++) sum += x[j];
    // Guards against silence and against non-finite values.
    if (!(sum > 1e-27f && sum < 64.0f)) {
      x[0] = 1.0f;
      for (int j = 1; j < n; j++) x[j] = 0.0f;
      sum = 1.0f;
    }
    // Scaling to k - 1 and rounding down avoids placing too many pulses. With k = 5 and magnitudes
    // 0.6, 0.3 and 0.1, the counts are 2, 1 and 0, which leaves 2 for the greedy loop.
    const float rcp = static_cast<float>(k - 1) / sum;
    for (int j = 0; j < n; j++) {
      iy[j] = static_cast<int>(std::floor(rcp * x[j]));
      y[j] = static_cast<float>(iy[j]);
      yy += y[j] * y[j];
      xy += x[j] * y[j];
      y[j] *= 2.0f;
      pulsesLeft -= iy[j];
    }
  }
  // Rounding down loses less than one pulse per position, so a rest this large is exceptional. It
  // goes to position 0 at once, which bounds the loop below; xy can stay stale because that loop
  // then does not run.
  if (pulsesLeft > n + 3) {
    const float left = static_cast<float>(pulsesLeft);
    yy += left * left + left * y[0];
    iy[0] += pulsesLeft;
    pulsesLeft = 0;
  }
  // The rest one at a time, each where it raises the correlation the most.
  for (int i = 0; i < pulsesLeft; i++) {
    // A pulse added to a count of m raises the energy by 2m + 1. The 1 is common to all positions;
    // y[j] supplies the 2m.
    yy += 1.0f;
    int best = 0;
    float bestNum = -1e15f;
    float bestDen = 0.0f;
    for (int j = 0; j < n; j++) {
      const float rxy = xy + x[j];
      const float ryy = yy + y[j];
      const float num = rxy * rxy;
      // Compares num / ryy with the best ratio by cross-multiplying, without a division. The
      // strict test leaves a tie with the lower position.
      if (bestDen * num > ryy * bestNum) {
        bestDen = ryy;
        bestNum = num;
        best = j;
      }
    }
    xy += x[best];
    yy += y[best];
    y[best] += 2.0f;
    iy[best]++;
  }
  for (int j = 0; j < n; j++) {
    if (negative[j]) iy[j] = -iy[j];
  }
  CeltEncodePulses(coder, iy, n, k);
}

}  // namespace brindle
