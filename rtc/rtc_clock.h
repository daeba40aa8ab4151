// The media transport's clocks: monotonic milliseconds and microseconds from the performance
// counter, and wall-clock microseconds since 1970 for RTCP's NTP times.
#pragma once

#include <cstdint>

std::int64_t ClockFrequency();
std::uint64_t NowMs();
std::int64_t NowUs();
// 0 for times before 1970.
std::int64_t UnixTimeUs();
