// Time (sysinfoapi.h, profileapi.h): GetTickCount64, GetTickCount, GetSystemTimeAsFileTime,
// QueryPerformanceCounter, QueryPerformanceFrequency. Ticks and the performance counter run on
// the monotonic clock; the counter's frequency is 10 MHz, as on current Windows.
#pragma once

#include "platform/base/win_types.h"

ULONGLONG GetTickCount64();
DWORD GetTickCount();
// 100-ns intervals since 1601-01-01 UTC.
void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
