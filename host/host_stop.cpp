#include "host/host_stop.h"

namespace brindle {

bool StopHostThreads(const HostStopSteps& steps, bool stopRequested, std::string* error) {
  if (stopRequested) {
    steps.stopDirectServer();
    steps.stopMaintenance();
    return true;
  }
  steps.stopMaintenance();
  steps.stopDirectServer();
  if (error) *error = "The host server stopped unexpectedly";
  return false;
}

}  // namespace brindle
