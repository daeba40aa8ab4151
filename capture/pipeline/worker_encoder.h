// The capture worker's encoder: opened through the factory for the session's NV12 texture or its
// CPU frames, kept while the frame rate stays within a factor of two, and the names of the
// encoders that failed on this output so that the factory passes them over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/pipeline/capture_source.h"
#include "capture/pipeline/encoder_factory.h"

namespace brindle {

class WorkerEncoder {
 public:
  WorkerEncoder(VideoEncoderFactory* factory, bool hevc, int profile)
      : factory_(factory), hevc_(hevc), profile_(profile) {}

  // Opens an encoder for `session`'s frames; false with `error` set when none opens.
  bool Open(const CaptureSource& session, std::uint32_t vendorId, int fps, std::int32_t bitrate, std::string* error);
  bool IsOpen() const { return encoder_ != nullptr; }
  const std::string& Name() const { return name_; }

  // Closes an encoder made for another rate or input kind; the failures noted for it go too.
  void CloseIfUnfit(int fps, bool cpuOutput);
  void SetBitrate(std::int32_t bitsPerSecond);

  bool Encode(const CaptureSource& session, std::uint32_t rtpTimestamp, bool keyframe, bool repeat,
              const EncodedFrameCallback& output, std::string* error);

  // The open encoder failed: remember its name and close it.
  void CloseAsFailed();
  void Close() { encoder_.reset(); }

 private:
  VideoEncoderFactory* const factory_;
  const bool hevc_;
  const int profile_;
  std::unique_ptr<VideoEncoder> encoder_;
  std::string name_;
  int fps_ = 0;
  bool cpuInput_ = false;
  std::int32_t bitrate_ = 0;
  std::vector<std::string> tried_;
};

}  // namespace brindle
