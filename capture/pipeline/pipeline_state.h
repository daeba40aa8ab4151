// The state a capture pipeline shares between the session's threads, its supervisor and the one
// worker running at a time. Locks: `PipelineControl::mutex` guards the switch request fields and
// `stopped`; the SessionStats mutex guards its texts and counters; the worker never holds both.
// `CaptureSharedState` is touched by one thread at a time (the supervisor joins each worker).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "capture/capture_pipeline.h"
#include "capture/pipeline/capture_source.h"
#include "capture/pipeline/encoder_factory.h"
#include "capture/pipeline/pipeline_limits.h"
#include "capture/pipeline/pipeline_timing.h"
#include "foundation/input_desktop.h"

namespace brindle {

// What the pipeline captures and encodes with; tests put scripted sessions and encoders here.
struct CapturePipelineEnvironment {
  std::shared_ptr<VideoEncoderFactory> encoders;                // null: no encoder can be opened
  CaptureSourceOpener openSession;                              // empty: no display can be opened
  std::function<std::vector<DisplayInfo>()> enumerateDisplays;  // empty: EnumerateDisplays
  std::chrono::milliseconds switchWait = kDisplaySwitchWait;
};

struct PipelineControl {
  std::atomic<std::int32_t> bitrate{kMinPipelineBitrate};
  std::mutex mutex;
  std::condition_variable_any wakeup;  // stop, a switch request, a taken request
  std::optional<DisplayInfo> pendingDisplay;
  std::uint64_t requestCounter = 0;
  std::uint64_t takenRequest = 0;
  std::uint64_t abandonedRequest = 0;
  bool lastSwitchOk = false;
  bool stopped = false;
};

// The construction arguments the supervisor keeps.
struct PipelineArguments {
  std::shared_ptr<SessionStats> stats;
  bool isHevc = false;
  int profile = 0;
  EncodeLevelLimits levelLimits;
  PipelineCallbacks callbacks;
};

struct CaptureSharedState {
  DisplayInfo currentDisplay;
  int failureCount = 0;
  int restartCount = 0;
  bool cursorEmbedded = false;
  std::string cursorName = "default";
  PipelineClock::time_point startTime = PipelineClock::now();
};

struct CaptureWorkerContext {
  PipelineControl& control;
  const PipelineArguments& arguments;
  CaptureSharedState& shared;
  const CapturePipelineEnvironment& environment;
  std::stop_token stop;
};

// Worker results.
enum CaptureWorkerResult : int {
  kWorkerStopped = 0,
  kWorkerRestart = 1,
  kWorkerAttachFailed = 2,
  kWorkerGaveUp = 3,
};

void RunCaptureSupervisor(CaptureWorkerContext& context);
int RunCaptureWorker(CaptureWorkerContext& context, DesktopSlot& desktopSlot, bool afterRestart);

// Re-reads the current display from the display list (a window target stays as it is) and
// reports a moved rectangle through the display-rectangle callback.
void RefreshPipelineDisplay(CaptureWorkerContext& context);

// True while a switch request waits for the worker.
bool SwitchPending(PipelineControl& control);

// Waits on `wakeup` until `deadline`; false when stop or (with `endOnSwitch`) a switch request
// ended it early.
bool WaitUntil(CaptureWorkerContext& context, PipelineClock::time_point deadline, bool endOnSwitch);

}  // namespace brindle
