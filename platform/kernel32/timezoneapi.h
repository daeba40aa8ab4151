// Calendar time (minwinbase.h, timezoneapi.h): SYSTEMTIME and SystemTimeToFileTime.
#pragma once

#include "platform/base/win_types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// FALSE with ERROR_INVALID_PARAMETER for a field out of range, a day past the month's end
// (2023-02-29, 2100-02-29) or a year before 1601 or after 30827. The day of the week is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
