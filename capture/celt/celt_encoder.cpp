/*
 * Turns 960 stereo samples into one Opus packet holding one CELT frame. CeltEncodeFrame filters
 * each channel behind the saved overlap and hands both buffers to EncodeFrameBody, which
 * transforms them and writes the bitstream symbol by symbol. A decoder repeats the same budget
 * tests to learn which symbols are present, so neither those tests nor the order of the coding
 * calls can change on this side alone. Filter memory, overlap, band energies and earlier decisions
 * live in CeltEncoder and carry over, so frames must arrive in stream order.
 */
#include "capture/celt/celt_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "capture/celt/celt_allocation.h"
#include "capture/celt/celt_bands.h"
#include "capture/celt/celt_energy.h"
#include "capture/celt/celt_range_encoder.h"

namespace brindle {
namespace {

constexpr std::uint8_t kToc = 0xFC;  // Config 31 (CELT-only, fullband, 20 ms), stereo, one frame.
constexpr int kMaxFrameBytes = 479;  // Larger CELT frames would not fit the Opus packet limits.
constexpr float kPreemphasis = 0.8500061f;
constexpr int kBufferSamples = kCeltFrameSamples + kCeltOverlap;  // Analysis buffer per channel.
// Below this peak of the pre-emphasised signal the frame is coded as silence.
constexpr float kSilencePeak = 0.35f;

// Transient detector: 16 blocks of 67 samples of the second difference.
constexpr int kTransientBlocks = 16;
constexpr int kTransientBlockSize = 67;
constexpr float kTransientMinPeak = 64.0f;

// The frame body after the pre-emphasis: everything from the silence flag to the last bit.
int EncodeFrameBody(CeltEncoder* st, float (&buffers)[kCeltChannels][kBufferSamples],
                    float peak, std::uint8_t* packet) {
  packet[0] = kToc;
  RangeEncoder coder;
  if (peak < kSilencePeak) {
    coder.Init(packet + 1, 2);
    coder.EncodeBitLogp(1, 15);
    coder.Done();
    // The coarse energy coder uses -28 as its floor for the history too, so the next frame sees
    // the quietest possible past.
    std::fill(std::begin(st->oldBandE), std::end(st->oldBandE), -28.0f);
    st->consecTransients = 0;
    st->finalRange = coder.Range();
    return coder.Error() ? -1 : 3;
  }
  const int frameBytes = std::min<int>(st->frameBytes, kMaxFrameBytes);
  if (frameBytes < 3) return -1;
  const int total = 8 * frameBytes;
  const int total8 = total << kCeltBitRes;
  coder.Init(packet + 1, static_cast<std::uint32_t>(frameBytes));

  if (total >= coder.Tell() + 16) coder.EncodeBitLogp(0, 15);  // Not silent.
  if (total >= coder.Tell() + 16) coder.EncodeBitLogp(0, 1);   // No pitch pre-filter.
  bool transient = false;
  // Without room for the flag a decoder assumes long blocks, so transient has to stay false.
  if (total >= coder.Tell() + 3) {
    const float* channels[kCeltChannels] = {buffers[0], buffers[1]};
    transient = CeltTransientAnalysis(channels);
    coder.EncodeBitLogp(transient ? 1 : 0, 3);
  }

  // Transform: one long MDCT, or 8 short ones interleaved coefficient by coefficient.
  float coefficients[kCeltChannels * kCeltFrameSamples];
  for (int c = 0; c < kCeltChannels; c++) {
    float* out = coefficients + c * kCeltFrameSamples;
    if (transient) {
      // Block b starts at sample 120 * b and fills every eighth coefficient: coefficient k of
      // block b lands at out[8 * k + b].
      for (int b = 0; b < kCeltShortBlocks; b++) {
        CeltForwardMdct(st->tables, buffers[c] + b * (kCeltFrameSamples / kCeltShortBlocks),
                        out + b, kCeltLm, kCeltShortBlocks);
      }
    } else {
      CeltForwardMdct(st->tables, buffers[c], out, 0, 1);
    }
  }
  float linearEnergy[kCeltChannels * kCeltBands];
  float logEnergy[kCeltChannels * kCeltBands];
  CeltComputeBandEnergies(coefficients, linearEnergy, logEnergy);
  float* x = coefficients;
  float* y = coefficients + kCeltFrameSamples;

  float error[kCeltChannels * kCeltBands];
  CeltQuantCoarseEnergy(coder, total, frameBytes, logEnergy, st->oldBandE, error);

  // TF: every band's resolution change equals the transient flag, which leaves 20 ms frames at
  // their native resolution (tf_select 0), so only the first coded flag can be 1.
  {
    const bool selectReserve = total >= coder.Tell() + (transient ? 3 : 5);
    const int budget = total - (selectReserve ? 1 : 0);
    int logp = transient ? 2 : 4;
    int previous = 0;
    bool changed = false;
    for (int i = 0; i < kCeltBands; i++) {
      if (coder.Tell() + logp <= budget) {
        const int value = transient ? 1 : 0;
        // Each flag is coded as a change from the one before. A transient frame sends 1 ^ 0 = 1
        // first and 1 ^ 1 = 0 afterwards; any other frame sends zeros.
        coder.EncodeBitLogp(value ^ previous, static_cast<unsigned>(logp));
        previous = value;
        changed = changed || value != 0;
      }
      logp = transient ? 4 : 5;
    }
    // A decoder reads tf_select only where its two settings would differ, which for a 20 ms frame
    // with a long transform needs a changed band.
    if (selectReserve && (transient || changed)) coder.EncodeBitLogp(0, 1);
  }

  int spread = kCeltSpreadNormal;
  if (total >= coder.Tell() + 4) {
    if (!transient && frameBytes >= 20) {
      spread = CeltSpreadingDecision(coefficients, st->spreadDecision, &st->tonalAverage);
    }
    coder.EncodeIcdf(spread, kCeltSpreadIcdf, 5);
  }
  st->spreadDecision = spread;

  int caps[kCeltBands];
  CeltInitCaps(caps);
  int boostCounts[kCeltBands] = {};
  if (frameBytes > 31) CeltDynamicAllocationAnalysis(logEnergy, boostCounts);
  int offsets[kCeltBands];
  const int totalBoost = CeltCodeDynamicAllocation(coder, total8, caps, boostCounts, offsets);

  // A decoder assumes 5 when no trim is sent. Sending one needs 6 bits (48 eighths) left after the
  // boosts.
  int trim = 5;
  if (total8 - totalBoost >= static_cast<int>(coder.TellFrac()) + (6 << kCeltBitRes)) {
    trim = CeltAllocTrimAnalysis(x, y, logEnergy);
    coder.EncodeIcdf(trim, kCeltTrimIcdf, 7);
  }

  const bool dualStereo = CeltStereoAnalysis(x, y);
  const int intensity = CeltIntensityBand(frameBytes);

  int bits = total8 - static_cast<int>(coder.TellFrac()) - 1;
  // Sets aside one whole bit for the anti-collapse flag if at least 5 bits remain. It comes off
  // both the allocation and the total given to the band loop; otherwise the bands could spend the
  // bit the flag needs.
  const int antiCollapseReserve = transient && bits >= (kCeltLm + 2) << kCeltBitRes
                                      ? 1 << kCeltBitRes
                                      : 0;
  bits -= antiCollapseReserve;

  CeltAllocation allocation;
  CeltComputeAllocation(offsets, caps, trim, intensity, dualStereo, bits, st->lastCodedBands,
                        coder, &allocation);
  st->lastCodedBands = allocation.codedBands;

  CeltQuantFineEnergy(coder, allocation.fineQuant, st->oldBandE, error);
  CeltQuantAllBands(coder, x, y, linearEnergy, allocation, transient, spread,
                    total8 - antiCollapseReserve);
  if (antiCollapseReserve > 0) {
    // consecTransients still counts earlier frames only: the first two transient frames in a row
    // send 1, later ones 0.
    coder.EncodeRawBits(st->consecTransients < 2 ? 1 : 0, 1);
  }
  CeltFinaliseEnergy(coder, allocation.fineQuant, allocation.finePriority,
                     total - coder.Tell(), st->oldBandE, error);

  st->consecTransients = transient ? st->consecTransients + 1 : 0;
  coder.Done();
  st->finalRange = coder.Range();
  return coder.Error() ? -1 : frameBytes + 1;
}

}  // namespace

// Value initialisation zeroes the filter memory, overlap and energies. The 320 bytes per 20 ms
// frame give the 128 kb/s in bitrate, but the encoder sizes frames from frameBytes alone.
CeltEncoder* CeltEncoderCreate() {
  auto* encoder = new (std::nothrow) CeltEncoder{};
  if (!encoder) return nullptr;
  encoder->bitrate = 128000;
  encoder->frameBytes = kCeltPacketBytes - 1;
  encoder->lastCodedBands = kCeltBands;
  encoder->spreadDecision = kCeltSpreadNormal;
  encoder->tonalAverage = 256;
  CeltInitTransformTables(&encoder->tables);
  return encoder;
}

void CeltEncoderDestroy(CeltEncoder* encoder) { delete encoder; }

std::uint32_t CeltEncoderFinalRange(const CeltEncoder* encoder) {
  return encoder ? encoder->finalRange : 0;
}

bool CeltTransientAnalysis(const float* const* channels) {
  float peaks[kTransientBlocks] = {};
  for (int c = 0; c < kCeltChannels; c++) {
    const float* y = channels[c];
    // The second difference from the third sample on: at the first two there is none, and a
    // first difference in its place would make every loud low tone look like an onset.
    for (int j = 2; j < kTransientBlocks * kTransientBlockSize; j++) {
      const float d = std::fabs(y[j] - 2.0f * y[j - 1] + y[j - 2]);
      float& peak = peaks[j / kTransientBlockSize];
      peak = std::max(peak, d);
    }
  }
  for (int i = 0; i < kTransientBlocks; i++) {
    const float p = peaks[i];
    if (p < kTransientMinPeak) continue;
    if (i > 0) {
      // Quiet before a loud block: pre-echo would be audible.
      int score = 0;
      // Only an unbroken run of quiet blocks directly before block i scores: 1 point under 40% of
      // its peak, 2 under 15%. Peaks of 5, 5 and 100 score 4 and mean a transient; a single quiet
      // block reaches 2 at most and does not.
      for (int j = 0; j < i; j++) {
        if (peaks[j] < 0.4f * p) {
          score += 1 + (peaks[j] < 0.15f * p ? 1 : 0);
        } else {
          score = 0;
        }
      }
      if (score > 2) return true;
    }
    if (i < kTransientBlocks - 1) {
      int count = 0;
      // A louder block resets the count, so the quiet run must reach the last block. It needs 7
      // blocks, which makes 8 the latest i that can pass.
      for (int j = i + 1; j < kTransientBlocks; j++) count = peaks[j] < 0.15f * p ? count + 1 : 0;
      if (count > 6) return true;
    }
  }
  return false;
}

int CeltEncodeFrame(CeltEncoder* encoder, const std::int16_t* pcm, std::uint8_t* packet) {
  if (!encoder || !pcm || !packet) return -1;
  float buffers[kCeltChannels][kBufferSamples];
  float peak = 0.0f;
  for (int c = 0; c < kCeltChannels; c++) {
    float* buffer = buffers[c];
    // The buffer holds 120 old samples, then 960 new ones; its last 120 are saved below for the
    // next call.
    std::copy(std::begin(encoder->overlapHistory[c]), std::end(encoder->overlapHistory[c]), buffer);
    float previous = encoder->preemphMemory[c];
    for (int i = 0; i < kCeltFrameSamples; i++) {
      const float sample = static_cast<float>(pcm[kCeltChannels * i + c]);
      buffer[kCeltOverlap + i] = sample - kPreemphasis * previous;
      previous = sample;
    }
    encoder->preemphMemory[c] = previous;
    // The peak covers the overlap too, so a frame of zeros right after loud sound is still coded
    // in full.
    for (int i = 0; i < kBufferSamples; i++) peak = std::max(peak, std::fabs(buffer[i]));
    std::copy(buffer + kCeltFrameSamples, buffer + kBufferSamples, encoder->overlapHistory[c]);
  }
  return EncodeFrameBody(encoder, buffers, peak, packet);
}

}  // namespace brindle
