#include <time.h>

#include "platform/kernel32/sysinfoapi.h"

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  *lpSystemTime = SYSTEMTIME{static_cast<WORD>(parts.tm_year + 1900), static_cast<WORD>(parts.tm_mon + 1),
                             static_cast<WORD>(parts.tm_wday),        static_cast<WORD>(parts.tm_mday),
                             static_cast<WORD>(parts.tm_hour),        static_cast<WORD>(parts.tm_min),
                             static_cast<WORD>(parts.tm_sec),         static_cast<WORD>(now.tv_nsec / 1000000)};
}
