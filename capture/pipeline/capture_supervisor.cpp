// The supervisor: one worker thread per capture attempt, each attached to the input desktop of
// its moment, so that a lock screen or UAC prompt is captured by a thread that sits on it.
#include <thread>

#include "capture/pipeline/pipeline_state.h"

namespace brindle {

// Runs capture workers one after another, joining each before the next starts, until stop is
// requested, a worker gives up or the failure count reaches its limit. A worker's result picks the
// delay and the counters, which live in the shared state and so outlast the thread. The workers
// use the same switch check and interruptible wait, both under the control mutex.
bool SwitchPending(PipelineControl& control) {
  std::lock_guard lock(control.mutex);
  return control.pendingDisplay.has_value();
}

// True only when the deadline passed undisturbed. Stop ends the wait early, a pending switch only
// with `endOnSwitch`. Call it without holding control.mutex.
bool WaitUntil(CaptureWorkerContext& context, PipelineClock::time_point deadline, bool endOnSwitch) {
  PipelineControl& control = context.control;
  std::unique_lock lock(control.mutex);
  const bool interrupted = control.wakeup.wait_until(lock, context.stop, deadline,
                                                     [&] { return endOnSwitch && control.pendingDisplay.has_value(); });
  return !interrupted && !context.stop.stop_requested();
}

void RunCaptureSupervisor(CaptureWorkerContext& context) {
  CaptureSharedState& shared = context.shared;
  bool afterRestart = false;
  bool gaveUp = false;
  while (!context.stop.stop_requested()) {
    DesktopSlot desktopSlot;
    int result = kWorkerStopped;
    std::thread worker([&] { result = RunCaptureWorker(context, desktopSlot, afterRestart); });
    worker.join();
    // Only after the join: Windows refuses to close a desktop that a running thread still uses.
    CloseDesktopSlot(desktopSlot);
    if (context.stop.stop_requested()) break;

    int delayMs = 0;
    if (result == kWorkerRestart) {
      context.arguments.stats->keyframeRequested = true;
      ++shared.restartCount;
      delayMs = RestartDelayMs(shared.restartCount);
      // The first kFreeRestarts restarts are not failures; an encoded frame sets the count back to
      // zero.
      if (shared.restartCount > kFreeRestarts) ++shared.failureCount;
    } else if (result == kWorkerAttachFailed) {
      ++shared.failureCount;
      delayMs = static_cast<int>(kFailedAttemptDelay.count());
    } else if (result == kWorkerGaveUp) {
      gaveUp = true;
      break;
    }
    if (shared.failureCount >= kMaxCaptureFailures) {
      gaveUp = true;
      break;
    }
    afterRestart = result == kWorkerRestart;
    WaitUntil(context, PipelineClock::now() + std::chrono::milliseconds(delayMs), false);
  }
  if (gaveUp && context.arguments.callbacks.pipelineStopped) context.arguments.callbacks.pipelineStopped();
  {
    std::lock_guard lock(context.control.mutex);
    context.control.stopped = true;
  }
  context.control.wakeup.notify_all();
}

}  // namespace brindle
