// How the capture pipeline reaches its video encoders: one factory that picks and opens an
// encoder for a captured NV12 texture or for CPU NV12 frames, and the three calls the pipeline
// makes on an open encoder. Every call runs on the capture worker thread that owns the encoder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_pipeline.h"

struct ID3D11Texture2D;

namespace brindle {

// Called once per access unit, on the encoding thread, inside the Encode call that produced it.
using EncodedFrameCallback = std::function<void(const EncodedVideoFrame& frame)>;

// An open encoder. Each Encode call gives true when the frame was accepted and every access unit
// produced so far went to `output`; on false `error` holds the reason.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // `texture` is an NV12 texture on the capture device.
  virtual bool EncodeTexture(ID3D11Texture2D* texture, std::uint32_t rtpTimestamp90kHz, bool keyframe,
                             const EncodedFrameCallback& output, std::string* error, bool repeat) = 0;
  // `nv12` holds width x height luma bytes, then width x height / 2 interleaved chroma bytes.
  virtual bool EncodeNv12(const std::uint8_t* nv12, std::uint32_t rtpTimestamp90kHz, bool keyframe,
                          const EncodedFrameCallback& output, std::string* error, bool repeat) = 0;
  // Values of 0 or less are ignored.
  virtual void SetBitrate(std::int32_t bitsPerSecond) = 0;
};

// What the factory needs to open an encoder. `tried` lists the encoder names that already failed
// on this output; the factory skips them.
struct EncoderOpenRequest {
  bool hevc = false;
  int fps = 60;
  std::int32_t bitrate = 0;  // bits per second
  int profile = 0;           // H.264 profile index (H264ProfileOf)
  const std::vector<std::string>* tried = nullptr;
};

class VideoEncoderFactory {
 public:
  virtual ~VideoEncoderFactory() = default;
  // The best encoder for frames in `nv12Texture` (its device and size pick the candidates).
  // On success `chosenName` names it; on failure `error` says why.
  virtual std::unique_ptr<VideoEncoder> SelectEncoder(ID3D11Texture2D* nv12Texture, std::uint32_t vendorId,
                                                      const EncoderOpenRequest& request, std::string* chosenName,
                                                      std::string* error) = 0;
  // The software encoder for CPU NV12 frames of that size.
  virtual std::unique_ptr<VideoEncoder> CreateSoftwareEncoderFallback(int width, int height,
                                                                      const EncoderOpenRequest& request,
                                                                      std::string* chosenName, std::string* error) = 0;
};

}  // namespace brindle
