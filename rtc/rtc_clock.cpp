#include "rtc/rtc_clock.h"

#include "platform/windows.h"

namespace {

constexpr std::int64_t kFallbackFrequency = 10000000;
constexpr std::int64_t kUnixEpochAsFileTimeUs = 11644473600000000;

std::int64_t Counter() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

// Whole seconds times the unit plus the remainder scaled: no overflow for any uptime.
std::int64_t CounterIn(std::int64_t unitsPerSecond) {
  std::int64_t frequency = ClockFrequency();
  std::int64_t counter = Counter();
  return counter / frequency * unitsPerSecond + counter % frequency * unitsPerSecond / frequency;
}

}  // namespace

std::int64_t ClockFrequency() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER value;
    if (!QueryPerformanceFrequency(&value) || value.QuadPart <= 0) return kFallbackFrequency;
    return static_cast<std::int64_t>(value.QuadPart);
  }();
  return frequency;
}

std::uint64_t NowMs() { return static_cast<std::uint64_t>(CounterIn(1000)); }

std::int64_t NowUs() { return CounterIn(1000000); }

std::int64_t UnixTimeUs() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  std::int64_t us = static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10;
  return us < kUnixEpochAsFileTimeUs ? 0 : us - kUnixEpochAsFileTimeUs;
}
