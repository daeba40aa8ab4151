// One Media Foundation video encoder transform that turns NV12 frames into H.264 or H.265
// access units for the capture pipeline, tuned for interactive streaming: low latency, no
// B-frames, a long GOP with keyframes on request, BT.709 limited range. Created, fed and
// destroyed by one capture worker thread; the output callback runs on it.
//
// Names: "h264_mf" and "hevc_mf" are the hardware encoders of the encode adapter (GPU textures
// in), "h264_mf_software" the system's software H.264 encoder (frames read back to memory).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/encoder/mf_event_waiter.h"
#include "capture/pipeline/encoder_factory.h"
#include "platform/codecapi/codecapi.h"
#include "platform/d3d11/d3d11.h"
#include "platform/mfplat/mfapi.h"
#include "platform/wrl/client.h"

namespace brindle {

class MfVideoEncoder final : public VideoEncoder {
 public:
  MfVideoEncoder() = default;
  ~MfVideoEncoder() override;
  MfVideoEncoder(const MfVideoEncoder&) = delete;
  MfVideoEncoder& operator=(const MfVideoEncoder&) = delete;

  // True when the transform streams. `encodeDevice` null: the capture device encodes. The
  // destructor cleans up after a failure.
  bool Create(ID3D11Device* captureDevice, const std::string& name, int width, int height, int fps,
              std::int32_t bitrate, ID3D11Device* encodeDevice, std::string* error, int h264ProfileIndex);

  bool EncodeTexture(ID3D11Texture2D* texture, std::uint32_t timestamp, bool keyframe,
                     const EncodedFrameCallback& output, std::string* error, bool repeat) override;
  // Software encoder only.
  bool EncodeNv12(const std::uint8_t* nv12, std::uint32_t timestamp, bool keyframe, const EncodedFrameCallback& output,
                  std::string* error, bool repeat) override;
  void SetBitrate(std::int32_t bitsPerSecond) override;
  void ApplyBitrate(std::int32_t bitsPerSecond);

  const std::string& FriendlyName() const { return friendlyName; }
  std::int32_t AppliedBitrate() const { return appliedBitrate; }

 private:
  struct PendingSample {
    std::int64_t sampleTime = 0;  // 100 ns
    std::uint64_t timestamp = 0;  // 90 kHz
    bool used = false;
  };
  static constexpr std::size_t kPendingSamples = 64;

  bool FindTransform(const std::string& name, bool hevc, std::string* error);
  bool AttachDeviceManager(std::string* error);
  bool SetOutputType(bool hevc, std::int32_t averageBitrate, int h264ProfileIndex, std::string* error);
  bool SetInputType(std::string* error);
  bool ReadOutputStreamInfo(std::string* error);
  void WriteCodecValue(const GUID& setting, std::uint32_t value, bool boolean);
  void ForceKeyFrame();
  bool ProcessSample(IMFSample* sample, std::uint32_t timestamp, bool keyframe, const EncodedFrameCallback& output,
                     std::string* error, bool repeat);
  bool ProcessSampleAsync(IMFSample* sample, bool keyframe, const EncodedFrameCallback& output, std::string* error);
  bool DrainOutput(const EncodedFrameCallback& output, std::string* error, bool* produced);
  std::uint64_t TimestampOf(std::int64_t sampleTime);
  bool CopyIntoMemoryBuffer(IMFSample* sample, const std::uint8_t* rows, std::size_t rowPitch, std::string* error);

  Microsoft::WRL::ComPtr<IMFTransform> transform;
  Microsoft::WRL::ComPtr<IMFMediaEventGenerator> eventGenerator;
  Microsoft::WRL::ComPtr<IMFDXGIDeviceManager> deviceManager;
  Microsoft::WRL::ComPtr<ICodecAPI> codecApi;
  Microsoft::WRL::ComPtr<ID3D11Device> encodeDevice;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> encodeContext;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> captureContext;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> readbackTexture;
  std::array<Microsoft::WRL::ComPtr<ID3D11Texture2D>, 4> inputTextures;
  std::uint64_t inputTextureCounter = 0;
  std::array<PendingSample, kPendingSamples> pendingSamples{};
  std::uint64_t pendingCount = 0;
  std::string friendlyName;
  std::uint32_t inputStreamId = 0, outputStreamId = 0;
  std::uint32_t outputBufferSize = 0;
  std::int32_t width = 0, height = 0;
  std::int32_t fps = 60;
  std::int32_t targetBitrate = 0, appliedBitrate = 0;
  std::uint64_t lastTimestamp = 0;
  std::int64_t lastSampleTime = 0;
  bool hasLastSample = false;
  bool isAsync = false;
  bool isSoftware = false;
  bool isIntel = false;
  bool isNvidia = false;
  bool providesSamples = false;
  bool asyncNeedInput = false;
  bool mfStarted = false;
  // Waits for the asynchronous transform's next event with a time limit.
  std::unique_ptr<MfEventWaiter> eventWaiter;
};

}  // namespace brindle
