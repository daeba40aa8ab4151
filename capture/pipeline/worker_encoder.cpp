/*
 * Owns at most one open encoder and matches it to the session's frames: a texture selects the GPU
 * path, no texture the CPU path, both when opening and when encoding. Names recorded by
 * CloseAsFailed reach the factory at the next Open, so a retry moves on to another encoder.
 */
#include "capture/pipeline/worker_encoder.h"

#include "capture/pipeline/pipeline_timing.h"

namespace brindle {

bool WorkerEncoder::Open(const CaptureSource& session, std::uint32_t vendorId, int fps, std::int32_t bitrate,
                         std::string* error) {
  // The old encoder goes first, so a failed Open leaves none open.
  encoder_.reset();
  if (factory_ == nullptr) {
    if (error != nullptr) *error = "No video encoder available";
    return false;
  }
  const EncoderOpenRequest request{
      .hevc = hevc_, .fps = fps, .bitrate = bitrate, .profile = profile_, .tried = &tried_};
  std::string chosen;
  if (ID3D11Texture2D* texture = session.Nv12Texture(); texture != nullptr) {
    encoder_ = factory_->SelectEncoder(texture, vendorId, request, &chosen, error);
  } else {
    encoder_ =
        factory_->CreateSoftwareEncoderFallback(session.OutputWidth(), session.OutputHeight(), request, &chosen, error);
  }
  if (!encoder_) return false;
  name_ = chosen;
  fps_ = fps;
  // Recorded for KeepsEncoder, which rejects the encoder once the output changes between texture
  // and CPU frames.
  cpuInput_ = session.Nv12Texture() == nullptr;
  bitrate_ = bitrate;
  return true;
}

void WorkerEncoder::CloseIfUnfit(int fps, bool cpuOutput) {
  if (!encoder_ || KeepsEncoder(fps_, cpuInput_, fps, cpuOutput)) return;
  encoder_.reset();
  // The failures were noted under the old rate or input kind, so every encoder becomes a candidate
  // again.
  tried_.clear();
}

void WorkerEncoder::SetBitrate(std::int32_t bitsPerSecond) {
  if (!encoder_ || bitsPerSecond == bitrate_) return;
  encoder_->SetBitrate(bitsPerSecond);
  bitrate_ = bitsPerSecond;
}

bool WorkerEncoder::Encode(const CaptureSource& session, std::uint32_t rtpTimestamp, bool keyframe, bool repeat,
                           const EncodedFrameCallback& output, std::string* error) {
  // Needs an open encoder, as encoder_ is dereferenced without a check.
  if (ID3D11Texture2D* texture = session.Nv12Texture(); texture != nullptr) {
    return encoder_->EncodeTexture(texture, rtpTimestamp, keyframe, output, error, repeat);
  }
  return encoder_->EncodeNv12(session.CpuNv12(), rtpTimestamp, keyframe, output, error, repeat);
}

void WorkerEncoder::CloseAsFailed() {
  if (!encoder_) return;
  // name_ still holds the name from the last successful Open.
  tried_.push_back(name_);
  encoder_.reset();
}

}  // namespace brindle
