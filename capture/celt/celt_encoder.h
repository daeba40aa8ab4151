// The program's own Opus encoder: CELT-only (RFC 6716 section 4.3 in the encoding direction) for
// one configuration, 48 kHz stereo in 20 ms frames at a constant 128 kb/s. Each call turns 960
// stereo samples into one Opus packet that any RFC 6716 decoder decodes. An encoder belongs to
// one thread; encoding allocates nothing.
#pragma once

#include <cstdint>

#include "capture/celt/celt_mdct.h"
#include "capture/celt/celt_tables.h"

namespace brindle {

inline constexpr int kCeltPacketBytes = 321;  // TOC byte + 320-byte CELT frame.

struct CeltEncoder {
  std::int32_t bitrate;          // Informational, bits per second.
  std::int32_t frameBytes;       // CELT frame size; above 479 treated as 479.
  std::int32_t lastCodedBands;   // Coded bands of the previous frame (skip hysteresis).
  std::int32_t spreadDecision;   // Last spreading decision.
  std::int32_t tonalAverage;     // Running average of the spreading analysis.
  std::int32_t consecTransients;  // Frames in a row coded with short blocks.
  float preemphMemory[kCeltChannels];
  float overlapHistory[kCeltChannels][kCeltOverlap];  // Last pre-emphasised samples.
  float oldBandE[kCeltChannels * kCeltBands];         // Previous quantised log energies.
  CeltTransformTables tables;
  std::uint32_t finalRange;  // Range coder state after the last frame.
};

// A new encoder, or nullptr when memory is short.
CeltEncoder* CeltEncoderCreate();
void CeltEncoderDestroy(CeltEncoder* encoder);

// Encodes 1,920 interleaved 16-bit samples (left, right) into `packet` (at least 321 bytes).
// Returns the packet length (321, or 3 for a silent frame), or -1 on a missing argument or a
// range-coder error.
int CeltEncodeFrame(CeltEncoder* encoder, const std::int16_t* pcm, std::uint8_t* packet);

// The range coder's final state of the last frame: an RFC 6716 decoder reports the same value
// after decoding it (OPUS_GET_FINAL_RANGE), which is how tests check the bitstream.
std::uint32_t CeltEncoderFinalRange(const CeltEncoder* encoder);

// This encoder's transient detector over the pre-emphasised analysis buffers of both channels
// (1,080 samples each).
bool CeltTransientAnalysis(const float* const* channels);

}  // namespace brindle
