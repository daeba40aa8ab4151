#include "capture/celt/celt_bands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "capture/celt/celt_pvq.h"

namespace brindle {
namespace {

// RFC 6716 section 4.3.4.2: the angle's resolution starts 4/8 bit below its fair share.
constexpr int kQThetaOffset = 4;

int FracMul16(int a, int b) {
  return (16384 + static_cast<std::int16_t>(a) * static_cast<std::int16_t>(b)) >> 15;
}

struct BandContext {
  RangeEncoder* coder;
  int band;
  int spread;
  int intensity;
  int remainingBits;
  const float* linearEnergy;
  float scratch[kCeltMaxBandSize];
};

struct Theta {
  int itheta;
  int delta;
  int qalloc;
};

// RFC 6716 section 4.3.4.2: how finely the split angle can be coded with b bits.
int ComputeQn(int n, int b, int offset, int pulseCap, bool stereo) {
  static constexpr int kExp2Table8[8] = {16384, 17866, 19483, 21247, 23170, 25267, 27554, 30048};
  int n2 = 2 * n - 1;
  if (stereo && n == 2) n2--;
  int qb = (b + n2 * offset) / n2;
  qb = std::min(b - pulseCap - (4 << kCeltBitRes), qb);
  qb = std::min(8 << kCeltBitRes, qb);
  if (qb < (1 << kCeltBitRes >> 1)) return 1;
  const int qn = kExp2Table8[qb & 7] >> (14 - (qb >> kCeltBitRes));
  return (qn + 1) >> 1 << 1;
}

// The angle between two vectors (mid and side of a stereo band, or the two halves of a split),
// 16384 for a quarter turn.
int StereoItheta(const float* x, const float* y, bool stereo, int n) {
  float emid = 1e-27f;
  float eside = 1e-27f;
  if (stereo) {
    for (int i = 0; i < n; i++) {
      const float m = 0.5f * x[i] + 0.5f * y[i];
      const float s = 0.5f * x[i] - 0.5f * y[i];
      emid += m * m;
      eside += s * s;
    }
  } else {
    for (int i = 0; i < n; i++) {
      emid += x[i] * x[i];
      eside += y[i] * y[i];
    }
  }
  const float mid = std::sqrt(emid);
  const float side = std::sqrt(eside);
  const int itheta = static_cast<int>(std::floor(0.5f + 10430.378f * std::atan2(side, mid)));
  return std::clamp(itheta, 0, 16384);
}

void IntensityStereo(const BandContext& ctx, float* x, const float* y, int n) {
  const float left = ctx.linearEnergy[ctx.band];
  const float right = ctx.linearEnergy[kCeltBands + ctx.band];
  const float norm = 1e-27f + std::sqrt(1e-27f + left * left + right * right);
  const float a1 = left / norm;
  const float a2 = right / norm;
  for (int j = 0; j < n; j++) x[j] = a1 * x[j] + a2 * y[j];
}

void StereoSplit(float* x, float* y, int n) {
  for (int j = 0; j < n; j++) {
    const float l = 0.70710677f * x[j];
    const float r = 0.70710677f * y[j];
    x[j] = l + r;
    y[j] = r - l;
  }
}

// Chooses, codes and applies the split angle (compute_theta). blocksBeforeSplit is the block
// count of the band before a time split halved it: the decoder picks the angle's distribution
// and the transient bit shift from it.
Theta ComputeTheta(BandContext& ctx, float* x, float* y, int n, int* b, int blocksBeforeSplit,
                   int lm, bool stereo) {
  RangeEncoder& coder = *ctx.coder;
  const int pulseCap = kCeltLogN[ctx.band] + lm * (1 << kCeltBitRes);
  const int offset = (pulseCap >> 1) - kQThetaOffset;
  int qn = ComputeQn(n, *b, offset, pulseCap, stereo);
  if (stereo && ctx.band >= ctx.intensity) qn = 1;
  int itheta = StereoItheta(x, y, stereo, n);
  const int tell = static_cast<int>(coder.TellFrac());
  if (qn != 1) {
    itheta = (itheta * qn + 8192) >> 14;
    if (stereo && n > 2) {
      // A step: probability 3 up to the middle, 1 above.
      const int p0 = 3;
      const int x0 = qn / 2;
      const int ft = p0 * (x0 + 1) + x0;
      const int fl = itheta <= x0 ? p0 * itheta : (itheta - 1 - x0) + (x0 + 1) * p0;
      const int fh = itheta <= x0 ? p0 * (itheta + 1) : (itheta - x0) + (x0 + 1) * p0;
      coder.Encode(static_cast<unsigned>(fl), static_cast<unsigned>(fh),
                   static_cast<unsigned>(ft));
    } else if (blocksBeforeSplit > 1 || stereo) {
      coder.EncodeUint(static_cast<std::uint32_t>(itheta), static_cast<std::uint32_t>(qn + 1));
    } else {
      // Triangular.
      const int ft = ((qn >> 1) + 1) * ((qn >> 1) + 1);
      const int fs = itheta <= (qn >> 1) ? itheta + 1 : qn + 1 - itheta;
      const int fl = itheta <= (qn >> 1) ? itheta * (itheta + 1) >> 1
                                         : ft - ((qn + 1 - itheta) * (qn + 2 - itheta) >> 1);
      coder.Encode(static_cast<unsigned>(fl), static_cast<unsigned>(fl + fs),
                   static_cast<unsigned>(ft));
    }
    itheta = itheta * 16384 / qn;
    if (stereo) {
      if (itheta == 0) {
        IntensityStereo(ctx, x, y, n);
      } else {
        StereoSplit(x, y, n);
      }
    }
  } else if (stereo) {
    const bool inverse = itheta > 8192;
    if (inverse) {
      for (int j = 0; j < n; j++) y[j] = -y[j];
    }
    IntensityStereo(ctx, x, y, n);
    if (*b > 2 << kCeltBitRes && ctx.remainingBits > 2 << kCeltBitRes) {
      coder.EncodeBitLogp(inverse ? 1 : 0, 2);
    }
    itheta = 0;
  } else {
    // An uncoded split angle is 0 to the decoder.
    itheta = 0;
  }
  const int qalloc = static_cast<int>(coder.TellFrac()) - tell;
  *b -= qalloc;
  int delta;
  if (itheta == 0) {
    delta = -16384;
  } else if (itheta == 16384) {
    delta = 16384;
  } else {
    const int imid = CeltBitexactCos(itheta);
    const int iside = CeltBitexactCos(16384 - itheta);
    // The mid/side bit split that minimises the squared error of the band.
    delta = FracMul16((n - 1) << 7, CeltBitexactLog2Tan(iside, imid));
  }
  return Theta{itheta, delta, qalloc};
}

// Reorders the interleaved coefficients of `blocks` short blocks into block order.
void Deinterleave(BandContext& ctx, float* x, int n, int blocks) {
  const int perBlock = n / blocks;
  for (int i = 0; i < blocks; i++) {
    for (int j = 0; j < perBlock; j++) ctx.scratch[i * perBlock + j] = x[j * blocks + i];
  }
  std::memcpy(x, ctx.scratch, sizeof(float) * static_cast<std::size_t>(n));
}

// Splits b between mid and side by delta and codes the larger part first; bits it leaves
// unused (beyond 3) go to the other part, unless that part is empty.
template <typename QuantMid, typename QuantSide>
void QuantHalves(BandContext& ctx, int b, int itheta, int delta, int qalloc, QuantMid&& quantMid,
                 QuantSide&& quantSide) {
  int mbits = std::max(0, std::min(b, (b - delta) / 2));
  int sbits = b - mbits;
  ctx.remainingBits -= qalloc;
  int rebalance = ctx.remainingBits;
  if (mbits >= sbits) {
    quantMid(mbits);
    rebalance = mbits - (rebalance - ctx.remainingBits);
    if (rebalance > 3 << kCeltBitRes && itheta != 0) sbits += rebalance - (3 << kCeltBitRes);
    quantSide(sbits);
  } else {
    quantSide(sbits);
    rebalance = sbits - (rebalance - ctx.remainingBits);
    if (rebalance > 3 << kCeltBitRes && itheta != 16384) mbits += rebalance - (3 << kCeltBitRes);
    quantMid(mbits);
  }
}

// A mono band below its top level (quant_partition): split in time while the bits exceed what
// one PVQ codebook can take, else search the pulses.
void QuantPartition(BandContext& ctx, float* x, int n, int b, int blocks, int lm) {
  const std::uint8_t* cache = CeltPulseCache(lm, ctx.band);
  if (lm != -1 && b > cache[cache[0]] + 12 && n > 2) {
    const int blocksBefore = blocks;
    n >>= 1;
    float* y = x + n;
    lm -= 1;
    blocks = (blocks + 1) >> 1;
    const Theta theta = ComputeTheta(ctx, x, y, n, &b, blocksBefore, lm, false);
    int delta = theta.delta;
    // Give more bits to the quieter half of a transient band.
    if (blocksBefore > 1 && (theta.itheta & 0x3fff)) {
      if (theta.itheta > 8192) {
        delta -= delta >> (4 - lm);  // Pre-echo masking.
      } else {
        delta = std::min(0, delta + (n << kCeltBitRes >> (5 - lm)));  // Forward masking.
      }
    }
    QuantHalves(ctx, b, theta.itheta, delta, theta.qalloc,
                [&](int bits) { QuantPartition(ctx, x, n, bits, blocks, lm); },
                [&](int bits) { QuantPartition(ctx, y, n, bits, blocks, lm); });
    return;
  }
  int q = CeltBitsToPulses(ctx.band, lm, b);
  int currentBits = CeltPulsesToBits(ctx.band, lm, q);
  ctx.remainingBits -= currentBits;
  // Never bust the budget.
  while (ctx.remainingBits < 0 && q > 0) {
    ctx.remainingBits += currentBits;
    q--;
    currentBits = CeltPulsesToBits(ctx.band, lm, q);
    ctx.remainingBits -= currentBits;
  }
  // No pulses: nothing is coded and the decoder fills the band.
  if (q != 0) CeltPvqSearch(*ctx.coder, x, n, CeltGetPulses(q), ctx.spread, blocks);
}

// A mono band at its top level (quant_band): block order first, then the partition.
void QuantBandMono(BandContext& ctx, float* x, int n, int b, int blocks, int lm) {
  if (blocks > 1) Deinterleave(ctx, x, n, blocks);
  QuantPartition(ctx, x, n, b, blocks, lm);
}

// A stereo band (quant_band_stereo): the mid/side angle, then mid and side as mono bands.
void QuantBandStereo(BandContext& ctx, float* x, float* y, int n, int b, int blocks, int lm) {
  const Theta theta = ComputeTheta(ctx, x, y, n, &b, blocks, lm, true);
  QuantHalves(ctx, b, theta.itheta, theta.delta, theta.qalloc,
              [&](int bits) { QuantBandMono(ctx, x, n, bits, blocks, lm); },
              [&](int bits) { QuantBandMono(ctx, y, n, bits, blocks, lm); });
}

}  // namespace

int CeltBitexactCos(int x) {
  const int x2 = (4096 + x * x) >> 13;
  const int r = (32767 - x2) + FracMul16(x2, (-7651 + FracMul16(x2, (8277 + FracMul16(-626, x2)))));
  return 1 + r;
}

int CeltBitexactLog2Tan(int isin, int icos) {
  const int lc = CeltIlog(static_cast<std::uint32_t>(icos));
  const int ls = CeltIlog(static_cast<std::uint32_t>(isin));
  icos <<= 15 - lc;
  isin <<= 15 - ls;
  return (ls - lc) * (1 << 11) + FracMul16(isin, FracMul16(isin, -2597) + 7932) -
         FracMul16(icos, FracMul16(icos, -2597) + 7932);
}

int CeltSpreadingDecision(const float* x, int lastDecision, int* tonalAverage) {
  int sum = 0;
  int countedBands = 0;
  for (int c = 0; c < kCeltChannels; c++) {
    for (int i = 0; i < kCeltBands; i++) {
      const int begin = kCeltBandEdges[i] << kCeltLm;
      const int n = (kCeltBandEdges[i + 1] << kCeltLm) - begin;
      if (n <= 8) continue;
      const float* band = x + c * kCeltFrameSamples + begin;
      int counts[3] = {0, 0, 0};
      for (int j = 0; j < n; j++) {
        const float x2n = band[j] * band[j] * static_cast<float>(n);
        if (x2n < 0.25f) counts[0]++;
        if (x2n < 0.0625f) counts[1]++;
        if (x2n < 0.015625f) counts[2]++;
      }
      sum += (2 * counts[2] >= n) + (2 * counts[1] >= n) + (2 * counts[0] >= n);
      countedBands++;
    }
  }
  const int average = ((sum << 8) / countedBands + *tonalAverage) >> 1;
  *tonalAverage = average;
  const int score = (3 * average - 128 * lastDecision + 450) >> 2;
  if (score < 80) return kCeltSpreadAggressive;
  if (score < 256) return kCeltSpreadNormal;
  if (score < 384) return kCeltSpreadLight;
  return kCeltSpreadNone;
}

bool CeltStereoAnalysis(const float* x, const float* y) {
  float sumLr = 0.0f;
  float sumMs = 0.0f;
  for (int k = 0; k < kCeltBandEdges[13] << kCeltLm; k++) {
    sumLr += std::fabs(x[k]) + std::fabs(y[k]);
    sumMs += std::fabs(x[k] - y[k]) + std::fabs(x[k] + y[k]);
  }
  return sumMs > 1.35f * sumLr;
}

int CeltIntensityBand(int frameBytes) {
  const int rate = 2 * ((8 * frameBytes - 80) >> 3) / 5;
  if (rate <= 34) return 8;
  if (rate <= 49) return 12;
  if (rate <= 67) return 16;
  if (rate <= 83) return 18;
  if (rate < 102) return 19;
  if (rate < 130) return 20;
  return 21;
}

void CeltQuantAllBands(RangeEncoder& coder, float* x, float* y, const float* linearEnergy,
                       const CeltAllocation& allocation, bool shortBlocks, int spread,
                       int totalBits) {
  BandContext ctx{};
  ctx.coder = &coder;
  ctx.spread = spread;
  ctx.intensity = allocation.intensity;
  ctx.linearEnergy = linearEnergy;
  const int blocks = shortBlocks ? kCeltShortBlocks : 1;
  const int codedBands = allocation.codedBands;
  int balance = allocation.balance;
  bool dualStereo = allocation.dualStereo;
  for (int i = 0; i < kCeltBands; i++) {
    ctx.band = i;
    const int begin = kCeltBandEdges[i] << kCeltLm;
    const int n = (kCeltBandEdges[i + 1] << kCeltLm) - begin;
    const int tell = static_cast<int>(coder.TellFrac());
    if (i != 0) balance -= tell;
    const int remaining = totalBits - tell - 1;
    ctx.remainingBits = remaining;
    int b = 0;
    if (i <= codedBands - 1) {
      const int currentBalance = balance / std::min(3, codedBands - i);
      b = std::max(0, std::min(16383, std::min(remaining + 1, allocation.pulses[i] + currentBalance)));
    }
    if (dualStereo && i == allocation.intensity) dualStereo = false;
    if (dualStereo) {
      QuantBandMono(ctx, x + begin, n, b / 2, blocks, kCeltLm);
      QuantBandMono(ctx, y + begin, n, b / 2, blocks, kCeltLm);
    } else {
      QuantBandStereo(ctx, x + begin, y + begin, n, b, blocks, kCeltLm);
    }
    balance += allocation.pulses[i] + tell;
  }
}

}  // namespace brindle
