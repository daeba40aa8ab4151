// Bit allocation of a CELT frame (RFC 6716 section 4.3.3): the dynamic boosts, the allocation
// trim, and the split of the frame's bits between band shapes and fine energy.
#pragma once

#include "capture/celt/celt_range_encoder.h"
#include "capture/celt/celt_tables.h"

namespace brindle {

struct CeltAllocation {
  int pulses[kCeltBands];        // Bits for the band shapes, 1/8 bits.
  int fineQuant[kCeltBands];     // Fine energy bits per channel.
  int finePriority[kCeltBands];  // 0 or 1: order of the final energy bits.
  int balance;                   // Surplus carried into the band loop, 1/8 bits.
  int codedBands;                // Bands above this are skipped.
  int intensity;                 // First intensity-stereo band.
  bool dualStereo;
};

// The per-band caps in 1/8 bits: the rate above which a band cannot use more bits.
void CeltInitCaps(int* caps);

// This encoder's boost analysis: per band, how many boost quanta the spectrum's peaks deserve
// (log energies, channel-major).
void CeltDynamicAllocationAnalysis(const float* logEnergy, int* boostCounts);

// Codes the boosts (RFC 6716 section 4.3.3) within half the bits left before the first band;
// on return offsets[j] holds band j's boost in 1/8 bits. Returns the total boost.
int CeltCodeDynamicAllocation(RangeEncoder& coder, int total8, const int* caps,
                              const int* boostCounts, int* offsets);

// This encoder's allocation trim (0..10, 5 neutral) from the channel correlation of the low
// bands and the spectral tilt.
int CeltAllocTrimAnalysis(const float* x, const float* y, const float* logEnergy);

// RFC 6716 section 4.3.3 allocation of `bits` (1/8 bits): codes the band skipping, the
// intensity band and the dual-stereo flag. `intensity` and `dualStereo` are the encoder's wishes;
// lastCodedBands gives the skip decision its hysteresis.
void CeltComputeAllocation(const int* offsets, const int* caps, int trim, int intensity,
                           bool dualStereo, int bits, int lastCodedBands, RangeEncoder& coder,
                           CeltAllocation* out);

}  // namespace brindle
