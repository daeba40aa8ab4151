// Band energies of a CELT frame and their three-stage quantisation (RFC 6716 section 4.3.2):
// coarse (6 dB steps, predicted, Laplace coded), fine (raw bits from the allocation) and the
// final left-over bits.
#pragma once

#include "capture/celt/celt_range_encoder.h"
#include "capture/celt/celt_tables.h"

namespace brindle {

// Per channel (channel-major, 21 values each) the linear band energies E = sqrt(1e-27 + sum x^2),
// the log energies log2(E) - eMeans, and the coefficients divided by E + 1e-27 (unit norm).
void CeltComputeBandEnergies(float* coefficients, float* linearEnergy, float* logEnergy);

// Coarse energy: chooses between intra and inter prediction by running both passes when the
// budget allows, codes the chosen one, updates oldBandE and leaves the residual in `error`.
void CeltQuantCoarseEnergy(RangeEncoder& coder, int budgetBits, int frameBytes,
                           const float* logEnergy, float* oldBandE, float* error);

// The RFC 6716 Laplace encoder (section 4.3.2.1); may clamp *value to what the model can code.
void LaplaceEncode(RangeEncoder& coder, int* value, unsigned fs0, int decay);

// Fine energy: fineQuant[j] raw bits per channel of every band.
void CeltQuantFineEnergy(RangeEncoder& coder, const int* fineQuant, float* oldBandE,
                         float* error);

// One more bit per channel for bands below 8 fine bits, priority 0 first, while bitsLeft lasts.
void CeltFinaliseEnergy(RangeEncoder& coder, const int* fineQuant, const int* finePriority,
                        int bitsLeft, float* oldBandE, float* error);

}  // namespace brindle
