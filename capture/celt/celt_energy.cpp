/*
 * Measures the loudness of each band and codes it in three steps, each shrinking the error the
 * last one left. CeltQuantCoarseEnergy must run first, then CeltQuantFineEnergy, then
 * CeltFinaliseEnergy, all on the same two arrays. Through every step oldBandE plus error equals
 * the measured log energy, apart from rounding: oldBandE is what a decoder will have rebuilt,
 * error is what is still missing. oldBandE then serves as the prediction for the next frame, so it
 * must hold coded values, not measured ones.
 */
#include "capture/celt/celt_energy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace brindle {
namespace {

constexpr int kTotalBands = kCeltChannels * kCeltBands;
// RFC 6716 section 4.3.2.1: prediction for 20 ms frames, and the intra-frame smoothing.
constexpr float kInterAlpha = 0.5f;
constexpr float kInterBeta = 0.2000122f;
constexpr float kIntraBeta = 0.1499939f;

// Laplace model: 16 values reserved each way at the minimum probability 1 (of 32,768).
constexpr unsigned kLaplaceMinP = 1;
constexpr unsigned kLaplaceNMin = 16;

// Gives +1 and -1 their share, before the minimum is added, so that the decaying series over both
// signs fills what fs0 and the reserve leave. For fs0 9216 and decay 8128: 23520 * 8256 >> 15 =
// 5925.
unsigned LaplaceFirstFrequency(unsigned fs0, int decay) {
  const unsigned ft = 32768 - kLaplaceMinP * (2 * kLaplaceNMin) - fs0;
  return ft * static_cast<unsigned>(16384 - decay) >> 15;
}

// One coarse-energy pass; returns its badness (how far the budget rules pulled q from the
// value the signal asked for).
int CoarseEnergyPass(RangeEncoder& coder, int budget, bool intra, float maxDecay,
                     const float* logEnergy, float* oldBandE, float* error) {
  if (budget >= coder.Tell() + 3) coder.EncodeBitLogp(intra ? 1 : 0, 3);
  const float alpha = intra ? 0.0f : kInterAlpha;
  const float beta = intra ? kIntraBeta : kInterBeta;
  const std::uint8_t* model = kCeltEnergyProbModel[intra ? 1 : 0];
  float prev[kCeltChannels] = {0.0f, 0.0f};
  int badness = 0;
  for (int i = 0; i < kCeltBands; i++) {
    for (int c = 0; c < kCeltChannels; c++) {
      const int at = c * kCeltBands + i;
      const float x = logEnergy[at];
      // The floor limits the pull of a silent past: a history of -28 predicts -4.5, not -14.
      const float oldE = std::max(-9.0f, oldBandE[at]);
      const float f = x - alpha * oldE - prev[c];
      int qi = static_cast<int>(std::floor(0.5f + f));
      const float decayBound = std::max(-28.0f, oldBandE[at]) - maxDecay;
      // Keep the energy from falling faster than the decay bound allows.
      if (qi < 0 && x < decayBound) {
        // With a history of 10 and a maxDecay of 16 the bound is -6, so a band at -8 has its step
        // raised by 2.
        qi += static_cast<int>(decayBound - x);
        if (qi > 0) qi = 0;
      }
      const int qi0 = qi;
      const int tell = coder.Tell();
      // Keeps 3 bits back for each channel of this and the later bands. As the rest runs low,
      // large rises are cut first, then large falls.
      const int bitsLeft = budget - tell - 3 * kCeltChannels * (kCeltBands - i);
      if (i != 0 && bitsLeft < 30) {
        if (bitsLeft < 24) qi = std::min(1, qi);
        if (bitsLeft < 16) qi = std::max(-1, qi);
      }
      // The fewer bits remain, the fewer values can be sent: the Laplace model, then -1 to 1 (0,
      // -1, 1 map to symbols 0, 1, 2), then 0 or -1 in one bit, then nothing, where a decoder
      // assumes -1.
      if (budget - tell >= 15) {
        LaplaceEncode(coder, &qi, static_cast<unsigned>(model[2 * i]) << 7,
                      model[2 * i + 1] << 6);
      } else if (budget - tell >= 2) {
        qi = std::clamp(qi, -1, 1);
        coder.EncodeIcdf(2 * qi ^ -(qi < 0 ? 1 : 0), kCeltSmallEnergyIcdf, 2);
      } else if (budget - tell >= 1) {
        qi = std::min(0, qi);
        coder.EncodeBitLogp(-qi, 1);
      } else {
        qi = -1;
      }
      error[at] = f - static_cast<float>(qi);
      badness += std::abs(qi0 - qi);
      const float q = static_cast<float>(qi);
      oldBandE[at] = alpha * oldE + prev[c] + q;
      // The next band inherits most of this step: for q = 2, 1.6 with inter and 1.7 with intra
      // prediction.
      prev[c] = prev[c] + q - beta * q;
    }
  }
  return badness;
}

}  // namespace

void CeltComputeBandEnergies(float* coefficients, float* linearEnergy, float* logEnergy) {
  for (int c = 0; c < kCeltChannels; c++) {
    float* x = coefficients + c * kCeltFrameSamples;
    for (int i = 0; i < kCeltBands; i++) {
      const int begin = kCeltBandEdges[i] << kCeltLm;
      const int end = kCeltBandEdges[i + 1] << kCeltLm;
      // The tiny start value keeps log2 finite and the division defined for an all-zero band.
      float sum = 1e-27f;
      for (int k = begin; k < end; k++) sum += x[k] * x[k];
      const float e = std::sqrt(sum);
      linearEnergy[c * kCeltBands + i] = e;
      logEnergy[c * kCeltBands + i] = std::log2(e) - kCeltEnergyMeans[i];
      const float gain = 1.0f / (e + 1e-27f);
      for (int k = begin; k < end; k++) x[k] *= gain;
    }
  }
}

void LaplaceEncode(RangeEncoder& coder, int* value, unsigned fs0, int decay) {
  unsigned fl = 0;
  unsigned fs = fs0;
  int val = *value;
  if (val) {
    const int s = -(val < 0 ? 1 : 0);
    val = (val + s) ^ s;
    fl = fs;
    fs = LaplaceFirstFrequency(fs, decay);
    int i = 1;
    // Each turn skips both signs of magnitude i. With fs0 9216 and decay 8128, value 2 moves fl
    // from 9216 to 21068 and leaves fs at 2939; -2 then takes 21068 to 24008 and +2 the next 2940.
    for (; fs > 0 && i < val; i++) {
      fs *= 2;
      fl += fs + 2 * kLaplaceMinP;
      fs = (fs * static_cast<unsigned>(decay)) >> 15;
    }
    if (!fs) {
      // Beyond the decaying part every value has the minimum probability.
      int ndiMax = static_cast<int>((32768 - fl + kLaplaceMinP - 1) / kLaplaceMinP);
      // Splits the remaining slots between the signs; a larger value is clamped and written back,
      // so the caller tracks what was coded.
      ndiMax = (ndiMax - s) >> 1;
      const int di = std::min(val - i, ndiMax - 1);
      fl += static_cast<unsigned>(2 * di + 1 + s) * kLaplaceMinP;
      fs = std::min(kLaplaceMinP, 32768 - fl);
      *value = (i + di + s) ^ s;
    } else {
      fs += kLaplaceMinP;
      fl += fs & ~static_cast<unsigned>(s);
    }
  }
  coder.EncodeBin(fl, fl + fs, 15);
}

void CeltQuantCoarseEnergy(RangeEncoder& coder, int budgetBits, int frameBytes,
                           const float* logEnergy, float* oldBandE, float* error) {
  const float maxDecay = std::min(16.0f, 0.125f * static_cast<float>(frameBytes));
  if (budgetBits < coder.Tell() + 3) {
    CoarseEnergyPass(coder, budgetBits, false, maxDecay, logEnergy, oldBandE, error);
    return;
  }
  // Two passes: intra first on a copy of the history, then inter from the same start.
  const RangeEncoder start = coder;
  float intraOldE[kTotalBands];
  float intraError[kTotalBands];
  std::memcpy(intraOldE, oldBandE, sizeof(intraOldE));
  const int intraBadness =
      CoarseEnergyPass(coder, budgetBits, true, maxDecay, logEnergy, intraOldE, intraError);
  const RangeEncoder intraState = coder;
  // A frame is at most 479 bytes, so the intra pass never writes more than this.
  std::uint8_t intraBytes[512];
  const std::uint32_t firstByte = start.RangeBytes();
  const std::uint32_t intraLength =
      std::min<std::uint32_t>(intraState.RangeBytes() - firstByte, sizeof(intraBytes));
  // Copies of the coder share one output buffer, so the inter pass would overwrite these bytes;
  // they are put back if intra wins.
  std::memcpy(intraBytes, coder.Buffer() + firstByte, intraLength);

  coder = start;
  const int interBadness =
      CoarseEnergyPass(coder, budgetBits, false, maxDecay, logEnergy, oldBandE, error);
  // Equal badness goes to the shorter pass, and a full tie to inter.
  if (!intraState.Error() &&
      (intraBadness < interBadness ||
       (intraBadness == interBadness && intraState.Tell() < coder.Tell()))) {
    coder = intraState;
    std::memcpy(coder.Buffer() + firstByte, intraBytes, intraLength);
    std::memcpy(oldBandE, intraOldE, sizeof(intraOldE));
    std::memcpy(error, intraError, sizeof(intraError));
  }
}

void CeltQuantFineEnergy(RangeEncoder& coder, const int* fineQuant, float* oldBandE,
                         float* error) {
  for (int i = 0; i < kCeltBands; i++) {
    const int bits = fineQuant[i];
    if (bits <= 0) continue;
    const int levels = 1 << bits;
    for (int c = 0; c < kCeltChannels; c++) {
      const int at = c * kCeltBands + i;
      // Cuts the range -0.5 to 0.5 into equal cells and rebuilds at the cell's middle. With 2
      // bits, an error of 0.3 gives q = 3 and offset 0.375, leaving -0.075. The clamp catches
      // larger errors from a limited coarse step.
      int q = static_cast<int>(std::floor((error[at] + 0.5f) * static_cast<float>(levels)));
      q = std::clamp(q, 0, levels - 1);
      coder.EncodeRawBits(static_cast<std::uint32_t>(q), static_cast<unsigned>(bits));
      const float offset = (static_cast<float>(q) + 0.5f) / static_cast<float>(levels) - 0.5f;
      oldBandE[at] += offset;
      error[at] -= offset;
    }
  }
}

void CeltFinaliseEnergy(RangeEncoder& coder, const int* fineQuant, const int* finePriority,
                        int bitsLeft, float* oldBandE, float* error) {
  for (int priority = 0; priority < 2; priority++) {
    for (int i = 0; i < kCeltBands && bitsLeft >= kCeltChannels; i++) {
      if (fineQuant[i] >= kCeltMaxFineBits || finePriority[i] != priority) continue;
      for (int c = 0; c < kCeltChannels; c++) {
        const int at = c * kCeltBands + i;
        // The bit halves the fine cell by the error's sign: after 2 fine bits, -0.075 sends 0,
        // moves by -0.0625 and leaves -0.0125.
        const int bit = error[at] < 0.0f ? 0 : 1;
        coder.EncodeRawBits(static_cast<std::uint32_t>(bit), 1);
        const float offset = (static_cast<float>(bit) - 0.5f) /
                             static_cast<float>(1 << (fineQuant[i] + 1));
        oldBandE[at] += offset;
        error[at] -= offset;
        bitsLeft--;
      }
    }
  }
}

}  // namespace brindle
