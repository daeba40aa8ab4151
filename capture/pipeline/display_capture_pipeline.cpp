/*
 * Runs a supervisor thread for the object's lifetime and passes display switches to it as numbered
 * requests under the control mutex. A caller stores the display, wakes the waiters and sleeps
 * until its number or a later one is taken, the pipeline stops or the wait runs out. Stop joins
 * the thread, and the destructor relies on that because the thread works on references to the
 * members.
 */
#include "capture/pipeline/display_capture_pipeline.h"

#include <algorithm>

namespace brindle {

DisplayCapturePipeline::DisplayCapturePipeline(const PipelineRequest& request, CapturePipelineEnvironment environment)
    : environment_(std::move(environment)),
      arguments_{.stats = request.stats,
                 .isHevc = request.isHevc,
                 .profile = request.profile,
                 .levelLimits = request.levelLimits,
                 .callbacks = request.callbacks} {
  control_.bitrate = std::max(kMinPipelineBitrate, request.startBitrate);
  shared_.currentDisplay = request.display;
  shared_.startTime = PipelineClock::now();
  // Started last, so the thread finds bitrate, display and start time already set.
  supervisor_ = std::jthread([this](std::stop_token stop) {
    CaptureWorkerContext context{
        .control = control_, .arguments = arguments_, .shared = shared_, .environment = environment_, .stop = stop};
    RunCaptureSupervisor(context);
  });
}

DisplayCapturePipeline::~DisplayCapturePipeline() { Stop(); }

void DisplayCapturePipeline::SetBitrate(std::int32_t bitsPerSecond) {
  control_.bitrate = std::max(kMinPipelineBitrate, bitsPerSecond);
}

bool DisplayCapturePipeline::RequestDisplaySwitch(const DisplayInfo& display) {
  std::unique_lock lock(control_.mutex);
  if (control_.stopped) return false;
  const std::uint64_t number = ++control_.requestCounter;
  control_.pendingDisplay = display;
  control_.wakeup.notify_all();
  const bool answered = control_.wakeup.wait_for(lock, environment_.switchWait,
                                                 [&] { return control_.stopped || control_.takenRequest >= number; });
  // If request 4 wakes to find takenRequest at 5, it returns false, since lastSwitchOk then
  // describes request 5.
  if (answered) return !control_.stopped && control_.takenRequest == number && control_.lastSwitchOk;
  control_.abandonedRequest = std::max(control_.abandonedRequest, number);
  // A later caller may have stored its own display by now, and that one must stay.
  if (control_.requestCounter == number) control_.pendingDisplay.reset();
  return false;
}

void DisplayCapturePipeline::Stop() {
  if (supervisor_.joinable()) {
    // Passing through the mutex before notifying ensures that a waiter which checked its condition
    // under it is asleep and receives the wakeup.
    supervisor_.request_stop();
    { std::lock_guard lock(control_.mutex); }
    control_.wakeup.notify_all();
    supervisor_.join();
  }
  std::lock_guard lock(control_.mutex);
  control_.pendingDisplay.reset();
}

}  // namespace brindle
