// Timer resolution (timeapi.h): timeBeginPeriod, timeEndPeriod. Linux timers need no raising, so
// the requests are only counted (timer_periods.h) and checked as Windows checks them.
#pragma once

#include "platform/base/win_types.h"

using MMRESULT = UINT;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

// TIMERR_NOCANDO for a period of 0; timeEndPeriod also for a period without a matching begin.
MMRESULT timeBeginPeriod(UINT uPeriod);
MMRESULT timeEndPeriod(UINT uPeriod);
