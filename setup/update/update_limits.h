// The fixed waits and retries of downloading and applying updates, in one record so that tests
// can shorten them (UpdateLimits() is process-wide; product code only reads it).
#pragma once

#include <cstdint>

namespace brindle {

struct UpdateApplyLimits {
  std::uint32_t installerWaitMs = 180000;    // A silent install, or the update applier's whole copy.
  std::uint32_t tarWaitMs = 60000;           // Unpacking a portable archive of at most 512 MiB.
  int copyAttempts = 15;                     // A file still held by the old program's last moments...
  std::uint32_t copyRetryMs = 300;           // ...is tried again for about 4.5 s.
  std::uint32_t instancesWaitMs = 15000;     // Old instances in the program folder to go away.
  std::uint32_t instancesPollMs = 200;
  std::uint32_t processExitWaitMs = 10000;   // The panel process the applier was told to wait for.
  int serviceStopPolls = 40;                 // 40 x 250 ms: the service's own 10 s stop budget.
  std::uint32_t serviceStopPollMs = 250;
  std::uint64_t progressIntervalMs = 120;    // At most about eight progress reports a second.
};

UpdateApplyLimits& UpdateLimits();

}  // namespace brindle
