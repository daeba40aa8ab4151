/*
 * Chooses, call by call, between a replacement stored in one process-wide set of functions and the
 * real Windows implementation. The functions below read that set each time, so a replacement
 * applies from the next call on, while objects already made keep what they were given. The set has
 * no lock, which is why it must be filled before sessions run.
 */
#include "session/session_seams.h"

#include "capture/audio/loopback_audio_capture.h"
#include "capture/capture_session/capture_session.h"
#include "capture/encoder/hevc_encoder_support.h"
#include "capture/encoder/mf_encoder_factory.h"
#include "capture/pipeline/display_capture_pipeline.h"
#include "network/peers/peer_https.h"
#include "platform/windows.h"
#include "session/input/windows_input_system.h"

namespace brindle {
namespace {

// Adapts the loopback capture to the AudioSource interface. Capture starts in the constructor, and
// the capture object is destroyed together with the adapter.
class LoopbackAudioSource final : public AudioSource {
 public:
  explicit LoopbackAudioSource(AudioSink sink) { capture_.Start(std::move(sink)); }
  bool running() const override { return capture_.running(); }

 private:
  LoopbackAudioCapture capture_;
};

}  // namespace

SessionSeams& GetSessionSeams() {
  static SessionSeams seams;
  return seams;
}

std::unique_ptr<CapturePipeline> MakeCapturePipeline(const PipelineRequest& request) {
  const SessionSeams& seams = GetSessionSeams();
  // A replaced pipeline takes over completely: videoEncoders is then not consulted here.
  if (seams.makeCapturePipeline) return seams.makeCapturePipeline(request);
  // One factory for every session: it holds no state of its own (the choice cache is global).
  static const std::shared_ptr<VideoEncoderFactory> mediaFoundation = MakeMfEncoderFactory();
  CapturePipelineEnvironment environment;
  environment.encoders = seams.videoEncoders ? seams.videoEncoders : mediaFoundation;
  // The capture source is opened through this callback, not here, so the pipeline decides when and
  // at what size.
  environment.openSession = [](const DisplayInfo& display, std::string* error, int width,
                               int height) -> std::unique_ptr<CaptureSource> {
    return CaptureSession::Create(display, error, width, height);
  };
  return std::make_unique<DisplayCapturePipeline>(request, std::move(environment));
}

std::unique_ptr<AudioSource> StartAudioCapture(AudioSink sink) {
  const auto& start = GetSessionSeams().startAudio;
  if (start) return start(std::move(sink));
  return std::make_unique<LoopbackAudioSource>(std::move(sink));
}

InputSystem SessionInputSystem() {
  const InputSystem& input = GetSessionSeams().input;
  // sendInput decides for the whole set; the other members are not filled in one by one from the
  // Windows version.
  return input.sendInput ? input : WindowsInputSystem();
}

bool RunHevcEncoderProbe() {
  const auto& probe = GetSessionSeams().probeHevcEncoderSupport;
  return probe ? probe() : ProbeHevcEncoderSupport();
}

bool AskPeerViewing(const std::string& peerHost, bool switchDirection) {
  const auto& ask = GetSessionSeams().peerViewing;
  // Checked before either path, so an empty host counts as not viewing even with a replacement
  // installed.
  if (peerHost.empty()) return false;
  return ask ? ask(peerHost, switchDirection) : QueryPeerViewing(peerHost, switchDirection);
}

std::uint64_t SessionTickMs() {
  const auto& tick = GetSessionSeams().tickMs;
  return tick ? tick() : GetTickCount64();
}

std::chrono::steady_clock::time_point SessionSteadyNow() {
  const auto& now = GetSessionSeams().steadyNow;
  return now ? now() : std::chrono::steady_clock::now();
}

}  // namespace brindle
