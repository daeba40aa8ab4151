/*
 * Computes the worker's delays, deadlines and timestamps purely from the arguments, with no stored
 * state. The caller carries the previous due time and timestamp from one frame to the next, which
 * lets the cadence build on itself instead of drifting with each capture.
 */
#include "capture/pipeline/pipeline_timing.h"

#include <algorithm>
#include <array>

#include "capture/pipeline/pipeline_limits.h"

namespace brindle {

int RestartDelayMs(int restartCount) {
  if (restartCount <= 2) return 0;
  if (restartCount <= 5) return 50;
  return 150;
}

int IdleRepeatInterval(int idleCounter) {
  static constexpr std::array<int, 6> kRepeatMs{35, 50, 70, 95, 120, 150};
  if (idleCounter <= 0) return 250;
  // Counter 6 gives index 0 (35 ms) and counter 1 gives index 5 (150 ms); larger counters clamp to
  // 35 ms.
  return kRepeatMs[static_cast<std::size_t>(std::clamp(6 - idleCounter, 0, 5))];
}

std::int32_t HresultFromWin32(std::int64_t code) {
  if (code <= 0) return static_cast<std::int32_t>(code);
  // The code's low 16 bits go under the facility, so 5 becomes 0x80070005.
  return static_cast<std::int32_t>(0x80070000u | (static_cast<std::uint32_t>(code) & 0xFFFFu));
}

int CaptureWaitBudgetMs(const CaptureWaitInput& input) {
  if (!input.haveFrame) return kFirstFrameWaitMs;
  const std::int64_t idleUs = std::int64_t{input.idleIntervalMs} * 1000;
  if (input.keyframeRequested || !input.sinceLastEncodeUs || *input.sinceLastEncodeUs >= idleUs) return 0;
  const std::int64_t remainingMs = (idleUs - *input.sinceLastEncodeUs) / 1000;
  const std::int64_t cap = std::clamp<std::int64_t>(input.frameIntervalUs / 1000, 1, kMaxCaptureWaitMs);
  // With a 35 ms idle interval, 20,000 us elapsed and 8,333 us frames, 15 ms remain but the cap
  // gives 8. The lower bound covers a remainder under 1 ms, which the division turns into 0.
  return static_cast<int>(std::clamp<std::int64_t>(remainingMs, 1, cap));
}

PipelineClock::time_point NextDueTime(const DueTimeInput& input) {
  const std::chrono::microseconds interval(input.frameIntervalUs);
  // At the display's refresh rate, capture a quarter interval early so that the next vsync's frame
  // is already waiting instead of being missed by a hair.
  if (input.fps >= input.refreshRate - 1 && input.newFrame) return input.captureTime + interval * 3 / 4;
  // Adding to the previous due time keeps small delays from piling up; more than two intervals
  // off, the schedule restarts from the capture time.
  if (input.fps == input.previousFps && input.previousDue) {
    const auto offset = *input.previousDue - input.now;
    if (offset <= 2 * interval && offset >= -2 * interval) return *input.previousDue + interval;
  }
  return input.captureTime + interval;
}

double SmoothTimestampUs(double captureUs, std::optional<double> previousUs, bool newFrame, bool fpsUnchanged,
                         int fps) {
  if (!previousUs) return captureUs;
  const double p = *previousUs;
  if (newFrame && fpsUnchanged) {
    const double u = 1000000.0 / std::max(1, fps);
    const double d = captureUs - (p + u);
    // At 50 fps, p = 100,000 and a capture at 122,000 give u = 20,000 and d = 2,000, so the result
    // is 120,100.
    if (d >= -0.45 * u && d <= 0.45 * u) return p + u + 0.05 * d;
  }
  return std::max(captureUs, p + 1000.0);
}

std::uint32_t RtpTimestampOf(double timestampUs) {
  const auto wholeUs = static_cast<std::uint64_t>(std::max(0.0, timestampUs));
  // Multiplying first keeps the fraction: 16,666 us gives 1,499 ticks, while dividing first would
  // give 1,440.
  return static_cast<std::uint32_t>(wholeUs * 90 / 1000);
}

bool KeepsEncoder(int encoderFps, bool encoderCpuInput, int fps, bool cpuOutput) {
  if (encoderCpuInput != cpuOutput) return false;
  return fps <= encoderFps && 2 * fps >= encoderFps;
}

}  // namespace brindle
