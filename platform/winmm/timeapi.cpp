/*
 * Counts timer period requests per value in one process-wide map, with a mutex held around each
 * access. The sum of the counts is what OutstandingTimerPeriods reports.
 */
#include <map>
#include <mutex>

#include "platform/winmm/timeapi.h"
#include "platform/winmm/timer_periods.h"

namespace brindle::platform {
namespace {

std::mutex periodsMutex;
std::map<UINT, std::int64_t> periods;  // period -> outstanding begins

}  // namespace

std::int64_t OutstandingTimerPeriods() {
  std::lock_guard lock(periodsMutex);
  std::int64_t total = 0;
  for (const auto& [period, count] : periods) total += count;
  return total;
}

}  // namespace brindle::platform

using namespace brindle::platform;

MMRESULT timeBeginPeriod(UINT uPeriod) {
  if (uPeriod == 0) return TIMERR_NOCANDO;
  std::lock_guard lock(periodsMutex);
  ++periods[uPeriod];
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT uPeriod) {
  std::lock_guard lock(periodsMutex);
  auto found = periods.find(uPeriod);
  if (uPeriod == 0 || found == periods.end()) return TIMERR_NOCANDO;
  // Erasing at zero makes a surplus end fail: after two begins of 5, the third end finds no entry.
  if (--found->second == 0) periods.erase(found);
  return TIMERR_NOERROR;
}
