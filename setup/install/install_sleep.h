// The pauses of the install steps (copy retries, the service's stop polls), in one place so that
// tests can count them instead of waiting.
#pragma once

#include <cstdint>
#include <functional>

namespace brindle {

void InstallSleep(std::uint32_t milliseconds);
// Replaces the pause for this process; an empty function brings the real Sleep back.
void SetInstallSleepForTesting(std::function<void(std::uint32_t)> sleep);

}  // namespace brindle
