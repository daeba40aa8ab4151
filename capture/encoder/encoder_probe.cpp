/*
 * Measures one encoder by submitting the same texture 16 times without pausing between frames.
 * Each submission records its time under its timestamp, and the output callback looks that
 * timestamp up to work out latency and queue depth. The loop and the callback share one ProbeState
 * on the stack, and the statistics are drawn from it at the end.
 */
#include "capture/encoder/encoder_probe.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace brindle {
namespace {

constexpr int kProbeFrames = 16;
constexpr double kProbeFrameShare = 1.0 / kProbeFrames;  // 0.0625
constexpr std::size_t kMinimumTimedOutputs = 5;

struct ProbeClock {
  std::mutex mutex;
  std::function<double()> nowMs;
};

ProbeClock& Clock() {
  static ProbeClock clock;
  return clock;
}

double NowMs() {
  {
    // The lock is held while the replacement clock runs, so that function must not call
    // SetEncoderProbeClock.
    std::lock_guard lock(Clock().mutex);
    if (Clock().nowMs) return Clock().nowMs();
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the output callback gathers while the probe encodes.
struct ProbeState {
  int fps = 1;
  std::map<std::uint64_t, double> submitMs;  // by 90 kHz timestamp
  std::uint64_t submitting = 0;              // the timestamp being submitted now
  bool sawKeyframe = false;
  std::vector<double> latencyMs;
  std::vector<double> depthFrames;
};

// Relies on the encoder handing back the submitted timestamp; an output with an unknown one still
// counts towards the keyframe check but is not timed.
void OnProbeOutput(ProbeState& state, const EncodedVideoFrame& frame) {
  state.sawKeyframe = state.sawKeyframe || frame.keyframe;
  auto submitted = state.submitMs.find(frame.timestamp);
  // The first frame (stamp 0) carries the encoder's start-up cost and never counts.
  if (submitted == state.submitMs.end() || frame.timestamp == 0) return;
  const double latency = NowMs() - submitted->second;
  // How far submission has run ahead of this frame, in stream time. At 60 fps one frame is 1500
  // ticks, so a lag of one frame is 16.67 ms and a depth of 1.
  const double lag = static_cast<double>(state.submitting - frame.timestamp) / 90.0;
  // Frames are submitted faster than in a session, so the wall clock can understate the wait for a
  // frame the encoder holds back; the lag supplies it.
  state.latencyMs.push_back(std::max(latency, lag));
  state.depthFrames.push_back(state.fps * lag / 1000.0);
}

// Sorts its own copy and needs at least one value. For fewer than 20 values the result is the
// largest one, so a single slow frame decides.
double Percentile95(std::vector<double> series) {
  std::sort(series.begin(), series.end());
  return series[Percentile95Index(series.size())];
}

}  // namespace

void SetEncoderProbeClock(std::function<double()> nowMs) {
  std::lock_guard lock(Clock().mutex);
  Clock().nowMs = std::move(nowMs);
}

bool ProbeEncoderLatency(MfVideoEncoder& encoder, ID3D11Texture2D* texture, int fps, bool onCaptureAdapter,
                         EncoderProbeStats* stats, std::string* error) {
  ProbeState state;
  state.fps = std::max(1, fps);
  const EncodedFrameCallback output = [&state](const EncodedVideoFrame& frame) { OnProbeOutput(state, frame); };
  const double startMs = NowMs();
  for (int i = 0; i < kProbeFrames; ++i) {
    // At 60 fps the stamps run 0, 1500, 3000 and so on up to 22500.
    const std::uint64_t timestamp = static_cast<std::uint64_t>(i) * 90000 / state.fps;
    state.submitting = timestamp;
    state.submitMs[timestamp] = NowMs();
    // Frame 8 asks for a second keyframe in mid-stream, so its cost is measured too.
    const bool keyframe = i == 0 || i == kProbeFrames / 2;
    if (!encoder.EncodeTexture(texture, static_cast<std::uint32_t>(timestamp), keyframe, output, error, false)) {
      return false;
    }
  }
  // Covers all 16 submissions, the first included: 80 ms in total gives a mean of 5 ms.
  const double meanFrameMs = (NowMs() - startMs) * kProbeFrameShare;
  // At least 6 timed outputs are needed, so an encoder that holds back most of its frames is
  // turned down.
  if (!state.sawKeyframe || state.latencyMs.size() <= kMinimumTimedOutputs) {
    if (error != nullptr) *error = "No usable low-delay stream";
    return false;
  }
  *stats = {.p95LatencyMs = Percentile95(state.latencyMs),
            .meanFrameMs = meanFrameMs,
            .p95DepthFrames = Percentile95(state.depthFrames),
            .onCaptureAdapter = onCaptureAdapter};
  return true;
}

}  // namespace brindle
