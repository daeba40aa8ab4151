// The timer periods timeBeginPeriod raised and timeEndPeriod has not yet ended, in this process.
#pragma once

#include <cstdint>

namespace brindle::platform {

std::int64_t OutstandingTimerPeriods();

}  // namespace brindle::platform
