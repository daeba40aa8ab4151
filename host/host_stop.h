// The order in which RunHost takes its threads down once the loopback server's Run returned.
#pragma once

#include <functional>
#include <string>

namespace brindle {

struct HostStopSteps {
  std::function<void()> stopDirectServer;  // takes directApplyMutex itself
  std::function<void()> stopMaintenance;   // requests the stop and joins the thread
};

// After an orderly stop (the stop flag was set): the Direct server, then the maintenance thread;
// true. When Run ended without a stop request the maintenance thread is still running and could
// start a Direct listener again through its retry, so it is joined first; false with the error.
bool StopHostThreads(const HostStopSteps& steps, bool stopRequested, std::string* error);

}  // namespace brindle
