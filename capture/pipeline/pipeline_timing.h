// The capture worker's arithmetic, kept free of threads and clocks: restart delays, the idle
// repeat cadence, the capture wait, the next due time, timestamp smoothing and when an encoder
// can stay across a frame-rate change.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace brindle {

using PipelineClock = std::chrono::steady_clock;

// The pause before a worker restarts after `restartCount` consecutive desktop changes: the first
// two come back at once (a lock screen flips twice), a burst slows down.
int RestartDelayMs(int restartCount);

// How long an unchanged screen waits before its next repeat: 35, 50, 70, 95, 120, 150 ms as the
// counter falls from 6 to 1, then 250 ms. A repeat keeps a browser's decoder and jitter buffer fed.
int IdleRepeatInterval(int idleCounter);

// A Win32 error as an HRESULT (FACILITY_WIN32); 0 and negative values pass unchanged.
std::int32_t HresultFromWin32(std::int64_t code);

// The budget of one CaptureFrame call. `sinceLastEncodeUs` is empty before the first encode.
struct CaptureWaitInput {
  bool haveFrame = false;  // a frame has been captured in this loop
  bool keyframeRequested = false;
  std::optional<std::int64_t> sinceLastEncodeUs;
  int idleIntervalMs = 250;
  std::int64_t frameIntervalUs = 16666;
};
int CaptureWaitBudgetMs(const CaptureWaitInput& input);

// When the capture after an encode is due. `previousDue` is the due time of the encode before,
// with the frame rate of the previous iteration.
struct DueTimeInput {
  PipelineClock::time_point now;
  PipelineClock::time_point captureTime;
  std::int64_t frameIntervalUs = 16666;
  int fps = 60;
  int refreshRate = 60;
  bool newFrame = false;
  int previousFps = 0;
  std::optional<PipelineClock::time_point> previousDue;
};
PipelineClock::time_point NextDueTime(const DueTimeInput& input);

// The encode timestamp in microseconds since the pipeline started. A new frame at an unchanged
// rate snaps towards the ideal cadence (within +-45 % of an interval, keeping 5 % of the jitter);
// anything else only keeps time moving forward by at least 1 ms.
double SmoothTimestampUs(double captureUs, std::optional<double> previousUs, bool newFrame, bool fpsUnchanged, int fps);

// The 90 kHz RTP timestamp of whole microseconds, wrapping at 32 bits.
std::uint32_t RtpTimestampOf(double timestampUs);

// An encoder made for `encoderFps` (and CPU or GPU input) serves `fps` while the rate neither rose
// above it nor fell below half of it.
bool KeepsEncoder(int encoderFps, bool encoderCpuInput, int fps, bool cpuOutput);

}  // namespace brindle
