// The doors through which a remote session reaches what other work provides: the capture
// pipeline and its video encoders, the system-sound capture, remote input, the H.265 encoder
// probe, the client host's viewing answer, and the clocks of the liveness and throttle rules. An
// empty door means the behaviour of "not available" (no sound, input dropped, no H.265 encoder),
// the client host asked over HTTPS whether it views this one, and the system clocks; an empty
// pipeline door means the display capture pipeline once `videoEncoders` is set, and no pipeline
// before. The work that provides a piece fills its door, tests put fakes in. Set them before
// sessions exist: they are read without a lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/capture_pipeline.h"
#include "capture/pipeline/encoder_factory.h"

namespace brindle {

// Opus data, its length, 48 kHz timestamp.
using AudioSink = std::function<void(const std::uint8_t* data, std::size_t length, std::uint32_t timestamp)>;

// A running system-sound capture; destroying it stops it.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
};

// One call of the session into remote input.
struct InputCall {
  enum class Kind { kJson, kBinary, kReleaseAll, kSetDisplayRect } kind;
  std::string data;  // the message for kJson and kBinary
  RECT rect{};       // for kSetDisplayRect
};

struct SessionSeams {
  std::function<std::unique_ptr<CapturePipeline>(const PipelineRequest& request)> makeCapturePipeline;
  std::shared_ptr<VideoEncoderFactory> videoEncoders;  // what the display capture pipeline encodes with
  std::function<std::unique_ptr<AudioSource>(AudioSink sink)> startAudio;
  std::function<void(const InputCall& call)> input;
  std::function<bool()> probeHevcEncoderSupport;
  std::function<bool(const std::string& peerHost, bool switchDirection)> peerViewing;
  std::function<std::uint64_t()> tickMs;                            // GetTickCount64
  std::function<std::chrono::steady_clock::time_point()> steadyNow;  // steady_clock::now
};

SessionSeams& GetSessionSeams();

// The seams as the session calls them, each with its default when its door is empty.
std::unique_ptr<CapturePipeline> MakeCapturePipeline(const PipelineRequest& request);
std::unique_ptr<AudioSource> StartAudioCapture(AudioSink sink);
void SendInputCall(const InputCall& call);
bool ProbeHevcEncoderSupport();
bool AskPeerViewing(const std::string& peerHost, bool switchDirection);
std::uint64_t SessionTickMs();
std::chrono::steady_clock::time_point SessionSteadyNow();

}  // namespace brindle
