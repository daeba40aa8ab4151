// Between the encoder transforms (encoder_transform.cpp) and the encoder libraries behind them:
// libavcodec's libx264 (x264_encoder_linux.cpp) and libx265 (x265_encoder_linux.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brindle::platform {

enum class VideoCodec { kH264, kHevc };

// What the codec settings and media types ask of the encoder.
struct VideoEncoderSettings {
  VideoCodec codec = VideoCodec::kH264;
  int width = 0, height = 0;
  int fps = 30;
  std::uint32_t profile = 0;  // MF_MT_MPEG2_PROFILE; 0: none set
  std::uint32_t rateControlMode = 0;  // 0 CBR, 1 peak-constrained VBR
  std::uint32_t meanBitrate = 0;      // bits per second
  std::uint32_t maxBitrate = 0;       // 0: not written
  std::uint32_t bufferSize = 0;       // bits; 0: not written
  std::uint32_t minQp = 0;            // 0: not written
  bool lowLatency = false;
  std::uint32_t bFrames = 0;
  std::uint32_t gopSize = 0;  // 0: the encoder's own
  std::uint32_t qualityVsSpeed = 50;
  int threads = 4;
};

// One NV12 picture: a luma plane and an interleaved chroma plane, each with its row pitch.
struct Nv12Picture {
  const std::uint8_t* luma = nullptr;
  std::size_t lumaPitch = 0;
  const std::uint8_t* chroma = nullptr;
  std::size_t chromaPitch = 0;
};

struct EncodedPacket {
  std::vector<std::uint8_t> bytes;  // Annex B
  std::int64_t frameIndex = 0;      // the index of the picture it codes
  bool keyframe = false;
};

class VideoEncoderBackend {
 public:
  virtual ~VideoEncoderBackend() = default;
  // False with a reason when the library refuses the settings.
  virtual bool Open(const VideoEncoderSettings& settings, std::string& error) = 0;
  // Pictures are numbered by the caller at the nominal frame rate, so that rate control sees
  // the nominal rate whatever the pictures' real spacing. Appends what the encoder hands out.
  virtual bool Encode(const Nv12Picture& picture, std::int64_t frameIndex, bool forceIdr,
                      std::vector<EncodedPacket>& packets) = 0;
  // A new rate, applied from the next picture.
  virtual bool Reconfigure(std::uint32_t meanBitrate, std::uint32_t maxBitrate, std::uint32_t bufferSize) = 0;
};

std::unique_ptr<VideoEncoderBackend> MakeX264Backend();
std::unique_ptr<VideoEncoderBackend> MakeX265Backend();

// The rate-control limits both libraries get: vbv-maxrate is the mean in CBR mode and the
// written maximum in peak-constrained mode; the buffer is the written size, else one second.
std::uint32_t VbvMaxRate(const VideoEncoderSettings& settings);
std::uint32_t VbvBufferSize(const VideoEncoderSettings& settings);

}  // namespace brindle::platform
