// Encoder selection: the hardware encoders of the capture GPU, measured by a latency probe, then
// those of the other GPUs when none of the capture GPU keeps up, the best by rank, and the
// software H.264 encoder last. Runs on capture worker threads and the H.265 probe thread at once;
// it shares only EncoderChoiceCache.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/encoder/encoder_candidate.h"
#include "capture/encoder/mf_video_encoder.h"

namespace brindle {

// `texture` is an NV12 texture on the capture device; its device and size pick the candidates.
// `vendorId` is the display's vendor and is not used. `tried` lists the display names that failed
// on this output already. `error` may be null.
std::unique_ptr<MfVideoEncoder> SelectEncoder(ID3D11Texture2D* texture, std::uint32_t vendorId, int codec, int fps,
                                              std::int32_t bitrate, std::string* chosenName,
                                              const std::vector<std::string>& tried, std::string* error,
                                              int h264ProfileIndex);

// The software encoder for CPU NV12 frames ("h264_mf_software"), unless it failed already.
std::unique_ptr<MfVideoEncoder> CreateSoftwareEncoderFallback(int width, int height, int codec, int fps,
                                                              std::int32_t bitrate, std::string* chosenName,
                                                              const std::vector<std::string>& tried,
                                                              std::string* error, int h264ProfileIndex);

// What one selection knows while it tries candidates.
struct EncoderSelectionState {
  ID3D11Device* captureDevice = nullptr;
  ID3D11Texture2D* texture = nullptr;
  int width = 0, height = 0, fps = 0, profile = 0;
  std::int32_t bitrate = 0;
  const std::vector<std::string>* tried = nullptr;
  std::string remembered;  // the cached display name, or empty
  std::unique_ptr<MfVideoEncoder> result;  // a remembered candidate taken without a probe
  std::string chosenName;
  std::vector<EncoderProbeResult> results;
};

// Creates the candidate; takes it when it is the remembered one, else probes it and keeps its
// statistics. A failure is one "<displayName>: <error>" line on standard error.
void TryEncoderCandidate(EncoderSelectionState& state, const EncoderCandidate& candidate, bool onCaptureAdapter);

}  // namespace brindle
