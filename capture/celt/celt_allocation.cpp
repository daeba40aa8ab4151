#include "capture/celt/celt_allocation.h"

#include <algorithm>
#include <cmath>

namespace brindle {
namespace {

constexpr int kAllocSteps = 6;     // Interpolation between two vectors in 1/64 steps.
constexpr int kFineOffset = 21;    // RFC 6716: fine bits start log2(N)/2 + 21/8 below fair.
constexpr int kAllocFloor = kCeltChannels << kCeltBitRes;  // One fine bit per channel.

int BandWidth(int j) { return kCeltBandEdges[j + 1] - kCeltBandEdges[j]; }

// The allocation divides its left-over bits as unsigned values, as every decoder does.
int UnsignedDivide(int n, int d) {
  return static_cast<int>(static_cast<std::uint32_t>(n) / static_cast<std::uint32_t>(d));
}

// The interpolation and band-skipping half of the allocation (interp_bits2pulses).
int InterpolateBits(int skipStart, const int* bits1, const int* bits2, const int* thresh,
                    const int* caps, int total, int skipReserve, int intensityReserve,
                    int dualStereoReserve, int lastCodedBands, RangeEncoder& coder,
                    CeltAllocation* out) {
  int* bits = out->pulses;
  int* ebits = out->fineQuant;
  int* finePriority = out->finePriority;
  const int logM = kCeltLm << kCeltBitRes;

  int lo = 0;
  int hi = 1 << kAllocSteps;
  for (int i = 0; i < kAllocSteps; i++) {
    const int mid = (lo + hi) >> 1;
    int psum = 0;
    bool done = false;
    for (int j = kCeltBands; j-- > 0;) {
      const int tmp = bits1[j] + (mid * bits2[j] >> kAllocSteps);
      if (tmp >= thresh[j] || done) {
        done = true;
        psum += std::min(tmp, caps[j]);
      } else if (tmp >= kAllocFloor) {
        psum += kAllocFloor;
      }
    }
    if (psum > total) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  int psum = 0;
  bool done = false;
  for (int j = kCeltBands; j-- > 0;) {
    int tmp = bits1[j] + (lo * bits2[j] >> kAllocSteps);
    if (tmp < thresh[j] && !done) {
      tmp = tmp >= kAllocFloor ? kAllocFloor : 0;
    } else {
      done = true;
    }
    tmp = std::min(tmp, caps[j]);
    bits[j] = tmp;
    psum += tmp;
  }

  // Band skipping, from the top down.
  int codedBands = kCeltBands;
  for (;; codedBands--) {
    const int j = codedBands - 1;
    // Band 0 and boosted bands are never skipped: the reserved bit goes back.
    if (j <= skipStart) {
      total += skipReserve;
      break;
    }
    int left = total - psum;
    const int width = kCeltBandEdges[codedBands];
    const int perCoeff = UnsignedDivide(left, width);
    left -= width * perCoeff;
    const int rem = std::max(left - kCeltBandEdges[j], 0);
    const int bandWidth = kCeltBandEdges[codedBands] - kCeltBandEdges[j];
    int bandBits = bits[j] + perCoeff * bandWidth + rem;
    // Only a band with enough bits for the flag can be skipped by choice.
    if (bandBits >= std::max(thresh[j], kAllocFloor + (1 << kCeltBitRes))) {
      // This encoder's choice: keep at least three bands, and keep a band whose depth exceeds
      // 7/8 bit per bin (9/8 when it was skipped last frame, for hysteresis).
      const int depth = j < lastCodedBands ? 7 : 9;
      if (codedBands <= 2 || bandBits > ((depth * bandWidth << kCeltLm << kCeltBitRes) >> 4)) {
        coder.EncodeBitLogp(1, 1);
        break;
      }
      coder.EncodeBitLogp(0, 1);
      psum += 1 << kCeltBitRes;
      bandBits -= 1 << kCeltBitRes;
    }
    // Reclaim the band's bits, keeping one fine bit per channel when it can pay for them.
    psum -= bits[j] + intensityReserve;
    if (intensityReserve > 0) intensityReserve = kCeltLog2FracTable[j];
    psum += intensityReserve;
    if (bandBits >= kAllocFloor) {
      psum += kAllocFloor;
      bits[j] = kAllocFloor;
    } else {
      bits[j] = 0;
    }
  }

  // The intensity band and the dual-stereo flag.
  int intensity = 0;
  if (intensityReserve > 0) {
    intensity = std::min(out->intensity, codedBands);
    coder.EncodeUint(static_cast<std::uint32_t>(intensity),
                     static_cast<std::uint32_t>(codedBands + 1));
  }
  if (intensity <= 0) {
    total += dualStereoReserve;
    dualStereoReserve = 0;
  }
  bool dualStereo = false;
  if (dualStereoReserve > 0) {
    dualStereo = out->dualStereo;
    coder.EncodeBitLogp(dualStereo ? 1 : 0, 1);
  }
  out->intensity = intensity;
  out->dualStereo = dualStereo;

  // The remaining bits go evenly per bin, then one per bin from the bottom.
  int left = total - psum;
  const int perCoeff = UnsignedDivide(left, kCeltBandEdges[codedBands]);
  left -= kCeltBandEdges[codedBands] * perCoeff;
  for (int j = 0; j < codedBands; j++) bits[j] += perCoeff * BandWidth(j);
  for (int j = 0; j < codedBands; j++) {
    const int tmp = std::min(left, BandWidth(j));
    bits[j] += tmp;
    left -= tmp;
  }

  // Split each band's bits between the shape and fine energy.
  int balance = 0;
  int j = 0;
  for (; j < codedBands; j++) {
    const int n = BandWidth(j) << kCeltLm;
    const int bit = bits[j] + balance;
    int excess = std::max(bit - caps[j], 0);
    bits[j] = bit - excess;
    // A stereo band coded as mid/side has one more degree of freedom (the angle).
    const int den =
        kCeltChannels * n + ((n > 2 && !dualStereo && j < intensity) ? 1 : 0);
    const int nClogN = den * (kCeltLogN[j] + logM);
    int offset = (nClogN >> 1) - den * kFineOffset;
    if (n == 2) offset += den << kCeltBitRes >> 2;
    // The second and third fine bits come a little sooner.
    if (bits[j] + offset < den * 2 << kCeltBitRes) {
      offset += nClogN >> 2;
    } else if (bits[j] + offset < den * 3 << kCeltBitRes) {
      offset += nClogN >> 3;
    }
    ebits[j] = std::max(0, bits[j] + offset + (den << (kCeltBitRes - 1)));
    ebits[j] = (ebits[j] / den) >> kCeltBitRes;
    if (kCeltChannels * ebits[j] > (bits[j] >> kCeltBitRes)) {
      ebits[j] = bits[j] >> 1 >> kCeltBitRes;
    }
    ebits[j] = std::min(ebits[j], kCeltMaxFineBits);
    // Rounded down or capped: a candidate for the final energy bits.
    finePriority[j] = ebits[j] * (den << kCeltBitRes) >= bits[j] + offset ? 1 : 0;
    bits[j] -= kCeltChannels * ebits[j] << kCeltBitRes;
    // Bits above the cap go to fine energy here, the band loop cannot use them.
    if (excess > 0) {
      const int extraFine = std::min(excess >> (1 + kCeltBitRes), kCeltMaxFineBits - ebits[j]);
      ebits[j] += extraFine;
      const int extraBits = extraFine * kCeltChannels << kCeltBitRes;
      finePriority[j] = extraBits >= excess - balance ? 1 : 0;
      excess -= extraBits;
    }
    balance = excess;
  }
  out->balance = balance;
  // Skipped bands spend their bits on fine energy.
  for (; j < kCeltBands; j++) {
    ebits[j] = bits[j] >> 1 >> kCeltBitRes;
    bits[j] = 0;
    finePriority[j] = ebits[j] < 1 ? 1 : 0;
  }
  return codedBands;
}

}  // namespace

void CeltInitCaps(int* caps) {
  for (int j = 0; j < kCeltBands; j++) {
    const int n = BandWidth(j) << kCeltLm;
    caps[j] = (kCeltCacheCaps[j] + 64) * kCeltChannels * n >> 2;
  }
}

void CeltDynamicAllocationAnalysis(const float* logEnergy, int* boostCounts) {
  for (int j = 0; j < kCeltBands; j++) boostCounts[j] = 0;
  for (int c = 0; c < kCeltChannels; c++) {
    const float* l = logEnergy + c * kCeltBands;
    const float peak = *std::max_element(l, l + kCeltBands);
    float follower[kCeltBands];
    for (int j = 0; j < kCeltBands; j++) follower[j] = std::max(l[j], peak - 8.0f);
    for (int j = 1; j < kCeltBands; j++) {
      follower[j] = std::min(follower[j], follower[j - 1] + 1.5f);
    }
    for (int j = kCeltBands - 2; j >= 0; j--) {
      follower[j] = std::min(follower[j], follower[j + 1] + 2.0f);
    }
    for (int j = 0; j < kCeltBands; j++) {
      const float d = l[j] - follower[j];
      const int count = (d > 1.0f) + (d > 2.0f) + (d > 4.0f) + (d > 8.0f);
      boostCounts[j] = std::max(boostCounts[j], count);
    }
  }
}

int CeltCodeDynamicAllocation(RangeEncoder& coder, int total8, const int* caps,
                              const int* boostCounts, int* offsets) {
  int tell8 = static_cast<int>(coder.TellFrac());
  const int limit = std::max(0, (total8 - tell8) >> 1);
  int totalBoost = 0;
  int logp = 6;
  for (int j = 0; j < kCeltBands; j++) {
    const int width = kCeltChannels * BandWidth(j) << kCeltLm;
    // A quantum is 6 bits, but no more than 1 bit and no less than 1/8 bit per coefficient.
    const int quanta = std::min(width << kCeltBitRes, std::max(6 << kCeltBitRes, width));
    int loopLogp = logp;
    int boost = 0;
    int ones = 0;
    while (tell8 + (loopLogp << kCeltBitRes) < total8 - totalBoost && boost < caps[j]) {
      const bool flag = ones < boostCounts[j] && totalBoost + quanta <= limit;
      coder.EncodeBitLogp(flag ? 1 : 0, static_cast<unsigned>(loopLogp));
      tell8 = static_cast<int>(coder.TellFrac());
      if (!flag) break;
      ones++;
      boost += quanta;
      totalBoost += quanta;
      loopLogp = 1;
    }
    if (ones > 0) logp = std::max(2, logp - 1);
    offsets[j] = boost;
  }
  return totalBoost;
}

int CeltAllocTrimAnalysis(const float* x, const float* y, const float* logEnergy) {
  float correlation = 0.0f;
  for (int j = 0; j < 8; j++) {
    const int begin = kCeltBandEdges[j] << kCeltLm;
    const int end = kCeltBandEdges[j + 1] << kCeltLm;
    float partial = 0.0f;
    for (int k = begin; k < end; k++) partial += x[k] * y[k];
    correlation += std::min(1.0f, std::fabs(partial));
  }
  correlation *= 0.125f;
  int trim = 5;
  if (correlation > 0.995f) {
    trim = 1;
  } else if (correlation > 0.92f) {
    trim = 2;
  } else if (correlation > 0.85f) {
    trim = 3;
  } else if (correlation > 0.8f) {
    trim = 4;
  }
  float tilt = 0.0f;
  for (int c = 0; c < kCeltChannels; c++) {
    for (int k = 0; k < kCeltBands; k++) {
      tilt += static_cast<float>(2 * k - 20) * logEnergy[c * kCeltBands + k];
    }
  }
  tilt /= 84.0f;
  if (tilt > 2.0f) trim--;
  if (tilt > 8.0f) trim--;
  if (tilt < -4.0f) trim++;
  if (tilt < -10.0f) trim++;
  return std::max(0, trim);
}

void CeltComputeAllocation(const int* offsets, const int* caps, int trim, int intensity,
                           bool dualStereo, int bits, int lastCodedBands, RangeEncoder& coder,
                           CeltAllocation* out) {
  int total = std::max(bits, 0);
  // One bit ends the skipping; then the intensity band and the dual-stereo flag.
  const int skipReserve = total >= 1 << kCeltBitRes ? 1 << kCeltBitRes : 0;
  total -= skipReserve;
  int intensityReserve = kCeltLog2FracTable[kCeltBands];
  int dualStereoReserve = 0;
  if (intensityReserve > total) {
    intensityReserve = 0;
  } else {
    total -= intensityReserve;
    dualStereoReserve = total >= 1 << kCeltBitRes ? 1 << kCeltBitRes : 0;
    total -= dualStereoReserve;
  }

  int thresh[kCeltBands];
  int trimOffset[kCeltBands];
  for (int j = 0; j < kCeltBands; j++) {
    // Below this no PVQ bits can be used.
    thresh[j] = std::max(kCeltChannels << kCeltBitRes,
                         (3 * BandWidth(j) << kCeltLm << kCeltBitRes) >> 4);
    trimOffset[j] = kCeltChannels * BandWidth(j) * (trim - 5 - kCeltLm) * (kCeltBands - j - 1) *
                        (1 << (kCeltLm + kCeltBitRes)) >>
                    6;
  }

  auto vectorBits = [&](int vector, int j) {
    return kCeltChannels * BandWidth(j) * kCeltBandAllocation[vector][j] << kCeltLm >> 2;
  };
  int lo = 1;
  int hi = kCeltAllocVectors - 1;
  do {
    bool done = false;
    int psum = 0;
    const int mid = (lo + hi) >> 1;
    for (int j = kCeltBands; j-- > 0;) {
      int bitsj = vectorBits(mid, j);
      if (bitsj > 0) bitsj = std::max(0, bitsj + trimOffset[j]);
      bitsj += offsets[j];
      if (bitsj >= thresh[j] || done) {
        done = true;
        psum += std::min(bitsj, caps[j]);
      } else if (bitsj >= kCeltChannels << kCeltBitRes) {
        psum += kCeltChannels << kCeltBitRes;
      }
    }
    if (psum > total) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  } while (lo <= hi);
  hi = lo--;

  int bits1[kCeltBands];
  int bits2[kCeltBands];
  int skipStart = 0;
  for (int j = 0; j < kCeltBands; j++) {
    int bits1j = vectorBits(lo, j);
    int bits2j = hi >= kCeltAllocVectors ? caps[j] : vectorBits(hi, j);
    if (bits1j > 0) bits1j = std::max(0, bits1j + trimOffset[j]);
    if (bits2j > 0) bits2j = std::max(0, bits2j + trimOffset[j]);
    if (lo > 0) bits1j += offsets[j];
    bits2j += offsets[j];
    if (offsets[j] > 0) skipStart = j;
    bits1[j] = bits1j;
    bits2[j] = std::max(0, bits2j - bits1j);
  }
  out->intensity = intensity;
  out->dualStereo = dualStereo;
  out->codedBands = InterpolateBits(skipStart, bits1, bits2, thresh, caps, total, skipReserve,
                                    intensityReserve, dualStereoReserve, lastCodedBands, coder,
                                    out);
}

}  // namespace brindle
