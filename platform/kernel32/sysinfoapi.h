// Time (sysinfoapi.h, profileapi.h): GetTickCount64, GetTickCount, GetSystemTimeAsFileTime,
// QueryPerformanceCounter, QueryPerformanceFrequency, GetComputerNameW, GetComputerNameExW. Ticks and the performance counter run on
// the monotonic clock; the counter's frequency is 10 MHz, as on current Windows.
#pragma once

#include "platform/base/win_types.h"
#include "platform/kernel32/timezoneapi.h"  // SYSTEMTIME

ULONGLONG GetTickCount64();
DWORD GetTickCount();
// 100-ns intervals since 1601-01-01 UTC.
void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
// The Linux host name. nSize is the buffer's length in characters; a short buffer gives
// ERROR_BUFFER_OVERFLOW with nSize set to the length needed including the terminator; on
// success nSize is the length without it.
BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);

enum COMPUTER_NAME_FORMAT { ComputerNameNetBIOS = 0, ComputerNameDnsHostname = 1 };
// ComputerNameDnsHostname: the Linux host name up to its first dot; ComputerNameNetBIOS as
// GetComputerNameW. Sizes as GetComputerNameW, except that a short buffer gives ERROR_MORE_DATA.
// Other formats give ERROR_INVALID_PARAMETER.
BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize);

using LPSYSTEMTIME = SYSTEMTIME*;
// The current UTC time.
void GetSystemTime(LPSYSTEMTIME lpSystemTime);
