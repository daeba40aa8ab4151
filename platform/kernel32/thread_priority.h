// Thread priority (processthreadsapi.h): GetCurrentThread and SetThreadPriority, through the
// Linux nice value of the thread (setpriority). Raising it above normal needs the right to do so
// (CAP_SYS_NICE); without it the call fails with ERROR_ACCESS_DENIED and the priority stays.
#pragma once

#include "platform/base/win_types.h"

constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;

// The pseudo-handle (HANDLE)-2 of the calling thread.
HANDLE GetCurrentThread();
// Only the calling thread (its pseudo-handle); another handle fails with ERROR_INVALID_HANDLE, an
// unknown level with ERROR_INVALID_PARAMETER.
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
