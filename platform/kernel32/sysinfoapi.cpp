#include "platform/kernel32/sysinfoapi.h"

#include <time.h>

#include <atomic>

#include "platform/kernel32/test_clock.h"

namespace {

constexpr LONGLONG kCounterFrequency = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr ULONGLONG kUnixEpochInFileTimeSeconds = 11644473600ULL;

std::atomic<std::int64_t> offsetMs{0};
std::atomic<std::uint64_t> frozenFileTime{0};

// The monotonic clock plus the test offset.
timespec Monotonic() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t offset = offsetMs.load();
  now.tv_sec += offset / 1000;
  now.tv_nsec += (offset % 1000) * 1'000'000;
  if (now.tv_nsec >= 1'000'000'000) {
    now.tv_nsec -= 1'000'000'000;
    ++now.tv_sec;
  } else if (now.tv_nsec < 0) {
    now.tv_nsec += 1'000'000'000;
    --now.tv_sec;
  }
  return now;
}

}  // namespace

namespace brindle::platform {

void AdvanceTestClock(std::int64_t milliseconds) { offsetMs += milliseconds; }
void FreezeSystemTime(std::uint64_t fileTime) { frozenFileTime = fileTime; }
void ResetTestClock() {
  offsetMs = 0;
  frozenFileTime = 0;
}
std::int64_t TestClockOffsetMs() { return offsetMs.load(); }

}  // namespace brindle::platform

ULONGLONG GetTickCount64() {
  const timespec now = Monotonic();
  return static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1'000'000;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  ULONGLONG ticks = (static_cast<ULONGLONG>(now.tv_sec) + kUnixEpochInFileTimeSeconds) * 10'000'000 +
                    static_cast<ULONGLONG>(now.tv_nsec) / 100 + offsetMs.load() * 10'000;
  if (const ULONGLONG frozen = frozenFileTime.load(); frozen != 0) ticks = frozen;
  lpSystemTimeAsFileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  lpSystemTimeAsFileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  const timespec now = Monotonic();
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(now.tv_sec) * kCounterFrequency + now.tv_nsec / 100;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  lpFrequency->QuadPart = kCounterFrequency;
  return TRUE;
}
