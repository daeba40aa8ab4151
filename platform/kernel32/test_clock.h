// The one clock seam of the platform layer: tests move the time every clock of this process
// reads (GetTickCount64, QueryPerformanceCounter, GetSystemTimeAsFileTime and so the window
// timers), or freeze the calendar time. Product code never calls it.
#pragma once

#include <cstdint>

namespace brindle::platform {

// Adds to every clock of the process.
void AdvanceTestClock(std::int64_t milliseconds);
// GetSystemTimeAsFileTime reads this value (100-ns units since 1601) until cleared with 0.
void FreezeSystemTime(std::uint64_t fileTime);
void ResetTestClock();
// The offset in milliseconds the clocks run ahead of the real ones.
std::int64_t TestClockOffsetMs();

}  // namespace brindle::platform
