// Band-shape coding of a CELT frame (RFC 6716 sections 4.3.4 to 4.3.6): the spreading decision,
// the stereo decisions, and the recursive band quantisation (mid/side and time splits down to
// PVQ), without resynthesis.
#pragma once

#include "capture/celt/celt_allocation.h"
#include "capture/celt/celt_range_encoder.h"
#include "capture/celt/celt_tables.h"

namespace brindle {

// Spread values of RFC 6716 section 4.3.4.3.
inline constexpr int kCeltSpreadNone = 0;
inline constexpr int kCeltSpreadLight = 1;
inline constexpr int kCeltSpreadNormal = 2;
inline constexpr int kCeltSpreadAggressive = 3;

// RFC 6716's bit-exact cosine (x in 0..16384 for a quarter turn, result Q15) and log2 of the
// tangent (Q11) used to split bits between mid and side.
int CeltBitexactCos(int x);
int CeltBitexactLog2Tan(int isin, int icos);

// This encoder's spreading decision from the normalised coefficients of both channels
// (channel-major, 960 each); updates *tonalAverage.
int CeltSpreadingDecision(const float* x, int lastDecision, int* tonalAverage);

// Dual stereo (L/R) when the L1 norm of M/S is clearly above that of L/R in bands 0..12.
bool CeltStereoAnalysis(const float* x, const float* y);

// The first intensity-stereo band for a frame of `frameBytes` bytes.
int CeltIntensityBand(int frameBytes);

// The band loop: quantises every band of x and y (normalised, 960 coefficients each) with the
// allocation's bits. totalBits is the frame in 1/8 bits less the anti-collapse reservation;
// linearEnergy is channel-major.
void CeltQuantAllBands(RangeEncoder& coder, float* x, float* y, const float* linearEnergy,
                       const CeltAllocation& allocation, bool shortBlocks, int spread,
                       int totalBits);

}  // namespace brindle
