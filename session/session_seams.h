// The doors through which a remote session reaches what other work provides: the capture
// pipeline and its video encoders, the system-sound capture, the system calls of remote input,
// the H.265 encoder probe, the client host's viewing answer, and the clocks of the liveness and
// throttle rules. An empty door means the product's own piece where it exists (the loopback sound
// capture, SendInput and GetSystemMetrics, the client host asked over HTTPS whether it views this
// one, the system clocks, the H.265 probe of the Media Foundation encoders); an empty pipeline
// door means the display capture pipeline, encoding with `videoEncoders` or, when that is empty,
// the Media Foundation encoders.
// Tests put fakes in. Set them before sessions exist: they are read without a lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/audio/audio_sink.h"
#include "capture/capture_pipeline.h"
#include "capture/pipeline/encoder_factory.h"
#include "session/input/input_system.h"

namespace brindle {

// A started system-sound capture; destroying it stops it. running() turns false when its thread
// has ended on its own (it could not make its encoder).
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual bool running() const = 0;
};

struct SessionSeams {
  std::function<std::unique_ptr<CapturePipeline>(const PipelineRequest& request)> makeCapturePipeline;
  std::shared_ptr<VideoEncoderFactory> videoEncoders;  // empty: the Media Foundation encoders
  std::function<std::unique_ptr<AudioSource>(AudioSink sink)> startAudio;
  InputSystem input;  // used when its sendInput is set
  std::function<bool()> probeHevcEncoderSupport;
  std::function<bool(const std::string& peerHost, bool switchDirection)> peerViewing;
  std::function<std::uint64_t()> tickMs;                            // GetTickCount64
  std::function<std::chrono::steady_clock::time_point()> steadyNow;  // steady_clock::now
};

SessionSeams& GetSessionSeams();

// The seams as the session calls them, each with its default when its door is empty.
std::unique_ptr<CapturePipeline> MakeCapturePipeline(const PipelineRequest& request);
std::unique_ptr<AudioSource> StartAudioCapture(AudioSink sink);
InputSystem SessionInputSystem();
bool RunHevcEncoderProbe();
bool AskPeerViewing(const std::string& peerHost, bool switchDirection);
std::uint64_t SessionTickMs();
std::chrono::steady_clock::time_point SessionSteadyNow();

}  // namespace brindle
