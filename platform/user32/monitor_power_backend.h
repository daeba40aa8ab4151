// Between the monitor power broadcast and its DPMS back end.
#pragma once

#include <cstdint>

namespace brindle::platform {

enum class MonitorPower { kOn, kLow, kOff };

// Forces the console display's DPMS level; false when the server has no DPMS.
bool ForceMonitorPower(MonitorPower level);

// Requests a server without DPMS could not carry out, counted per process.
std::uint64_t RecordedMonitorPowerRequests();
void RecordMonitorPowerRequest();

}  // namespace brindle::platform
