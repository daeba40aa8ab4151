// Constant tables of the CELT layer of Opus (RFC 6716 section 4.3) for the one configuration the
// encoder runs: 48 kHz, stereo, 20 ms frames (LM = 3), the 21 bands of the standard mode.
#pragma once

#include <cstdint>

namespace brindle {

inline constexpr int kCeltBands = 21;
inline constexpr int kCeltChannels = 2;
inline constexpr int kCeltLm = 3;                        // 20 ms = 8 short blocks of 2.5 ms.
inline constexpr int kCeltShortBlocks = 1 << kCeltLm;
inline constexpr int kCeltFrameSamples = 960;            // Per channel.
inline constexpr int kCeltOverlap = 120;
inline constexpr int kCeltBitRes = 3;                    // Allocation works in 1/8 bits.
inline constexpr int kCeltMaxFineBits = 8;
inline constexpr int kCeltMaxBandSize = 176;             // Band 20: 22 bins x 8 blocks.

// RFC 6716 eband5ms: band edges in 2.5 ms bins (x 8 for a 20 ms frame).
extern const std::int16_t kCeltBandEdges[kCeltBands + 1];
// RFC 6716 e_means: the mean log2 energy of each band (Q0 floats).
extern const float kCeltEnergyMeans[kCeltBands];
// RFC 6716 e_prob_model for 20 ms frames, [inter, intra]: per band the Laplace frequency of zero
// (x 128) and the decay (x 64).
extern const std::uint8_t kCeltEnergyProbModel[2][2 * kCeltBands];
// RFC 6716 band_allocation: 11 allocation vectors, 1/32 bit per bin.
inline constexpr int kCeltAllocVectors = 11;
extern const std::uint8_t kCeltBandAllocation[kCeltAllocVectors][kCeltBands];
// RFC 6716 LOG2_FRAC_TABLE: ceil(log2(n)) in 1/8 bits.
extern const std::uint8_t kCeltLog2FracTable[24];
// RFC 6716 logN400: log2 of the band widths in 1/8 bits.
extern const std::int16_t kCeltLogN[kCeltBands];
// RFC 6716 cache_caps50, row of LM = 3 stereo: the per-band rate caps.
extern const std::uint8_t kCeltCacheCaps[kCeltBands];
// RFC 6716 pulse cache (cache_index50 and cache_bits50): for each LM from -1 to 3 and band, an
// offset into the bits table, whose entry holds the largest pseudo-pulse count K followed by the
// cost in 1/8 bits, minus one, of 1..K pseudo-pulses.
inline constexpr int kCeltPulseCacheSize = 392;
extern const std::int16_t kCeltPulseCacheIndex[(kCeltLm + 2) * kCeltBands];
extern const std::uint8_t kCeltPulseCacheBits[kCeltPulseCacheSize];

// Inverse cumulative tables of RFC 6716 section 4.3 (Table 56).
extern const std::uint8_t kCeltSpreadIcdf[4];
extern const std::uint8_t kCeltTrimIcdf[11];
extern const std::uint8_t kCeltSmallEnergyIcdf[3];

// The pulse-cache row of band `band` at block size `lm` (-1..3).
const std::uint8_t* CeltPulseCache(int lm, int band);

}  // namespace brindle
