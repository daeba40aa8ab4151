// Stream changes and display switches of a running session.
#include <algorithm>

#include "rtc/rtc_session.h"
#include "session/remote_session.h"

namespace brindle {
namespace {
constexpr std::int32_t kMinBitrate = 300000;
}  // namespace

// Both callers here hold offerMutex_, which keeps fps_, maxBitrate_ and targetBitrate_ consistent
// with each other while they are applied.
void RemoteSession::ApplyStreamSettings(std::int32_t fps, std::int32_t maxBitrate) {
  fps_ = fps;
  maxBitrate_ = maxBitrate;
  sharedMaxBitrate_ = maxBitrate;
  const std::int32_t floor = std::max(kMinBitrate, maxBitrate);
  std::int32_t last = lastTargetBitrate_.load();
  // Lowers the last target to the new cap and leaves a smaller one alone: 8000000 under a cap of
  // 5000000 becomes 5000000, while 2000000 stays. A failed exchange reloads last, so the loop also
  // ends when another thread has already gone below the cap.
  while (last > floor && !lastTargetBitrate_.compare_exchange_weak(last, floor)) {
  }
  offerApplied_ = true;
  if (rtc_ != nullptr) RtcResetBitrate(rtc_, static_cast<std::uint32_t>(floor));
  {
    // The block releases pipelineMutex_ before the stats mutex is taken, so the two are not held
    // together here.
    std::lock_guard lock(pipelineMutex_);
    if (pipeline_) pipeline_->SetBitrate(std::min(targetBitrate_, maxBitrate));
  }
  stats_->captureFps = fps;
  std::lock_guard lock(stats_->mutex);
  stats_->maxBitrate = maxBitrate;
}

bool RemoteSession::UpdateStream(std::optional<std::int32_t> fps, std::optional<std::int32_t> maxBitrate,
                                 std::optional<bool> showCursor, std::string& error) {
  std::lock_guard offerLock(offerMutex_);
  if (!offerApplied_) {
    error = "Stream is not ready";
    return false;
  }
  if (showCursor) stats_->showCursor = *showCursor;
  const std::int32_t newFps = fps.value_or(fps_);
  const std::int32_t newMax = maxBitrate.value_or(maxBitrate_);
  // An omitted value falls back to the current one, so a request that changes only the cursor does
  // not reset the RTC bitrate.
  if (newFps != fps_ || newMax != maxBitrate_) ApplyStreamSettings(newFps, newMax);
  return true;
}

bool RemoteSession::SwitchDisplay(const DisplayInfo& display, std::optional<std::int32_t> fps,
                                  std::optional<std::int32_t> maxBitrate, std::optional<bool> showCursor,
                                  const std::optional<std::string>& expectedCurrentDisplayId) {
  std::lock_guard offerLock(offerMutex_);
  if (closed_ || !offerApplied_) return false;
  // The caller's expectation is out of date: with A expected, B requested and C current, nothing
  // is switched and the call still reports success. If B is already current, the switch goes ahead
  // and can apply new stream settings.
  if (expectedCurrentDisplayId && display_.id != *expectedCurrentDisplayId && display_.id != display.id) return true;
  CapturePipeline* pipeline = nullptr;
  {
    std::lock_guard lock(pipelineMutex_);
    pipeline = pipeline_.get();
  }
  if (pipeline == nullptr) return false;

  // Kept for the rollback below, because the new settings take effect before the pipeline has
  // accepted the display.
  const std::int32_t savedTarget = targetBitrate_, savedFps = fps_, savedMax = maxBitrate_;
  const bool savedCursor = stats_->showCursor;
  const std::int32_t newFps = fps.value_or(fps_);
  const std::int32_t newMax = maxBitrate.value_or(maxBitrate_);
  // Must come before ApplyStreamSettings, which passes the smaller of this target and the cap to
  // the pipeline.
  targetBitrate_ = TargetBitrateFor(display, newFps);
  if (showCursor) stats_->showCursor = *showCursor;
  const bool changed = newFps != savedFps || newMax != savedMax || targetBitrate_ != savedTarget;
  if (changed) ApplyStreamSettings(newFps, newMax);

  // The pipeline stays while the offer lock is held: only destruction takes it away.
  if (pipeline->RequestDisplaySwitch(display)) {
    display_ = display;
    {
      // The id has its own mutex so that CurrentDisplayId does not wait for offerMutex_, which is
      // held during the whole switch.
      std::lock_guard lock(displayIdMutex_);
      displayId_ = display.id;
    }
    input_.SetDisplayRect(display.desktopRect);
    return true;
  }
  // The target is restored first because ApplyStreamSettings reads it again.
  targetBitrate_ = savedTarget;
  stats_->showCursor = savedCursor;
  if (changed) ApplyStreamSettings(savedFps, savedMax);
  return false;
}

std::string RemoteSession::CurrentDisplayId() const {
  std::lock_guard lock(displayIdMutex_);
  return displayId_;
}

}  // namespace brindle
