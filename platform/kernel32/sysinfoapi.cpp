#include "platform/kernel32/sysinfoapi.h"

#include <time.h>

namespace {

constexpr LONGLONG kCounterFrequency = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr ULONGLONG kUnixEpochInFileTimeSeconds = 11644473600ULL;

timespec Monotonic() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

}  // namespace

ULONGLONG GetTickCount64() {
  const timespec now = Monotonic();
  return static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1'000'000;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.tv_sec) + kUnixEpochInFileTimeSeconds) * 10'000'000 +
                          static_cast<ULONGLONG>(now.tv_nsec) / 100;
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
