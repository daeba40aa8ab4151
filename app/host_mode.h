// Host mode ("--host"): the machine-wide host server, one per machine.
#pragma once

#include "platform/windows.h"

namespace brindle {

// Waits without limit on the service's stop event, then requests the process stop and closes
// the handle. With a null handle it returns at once.
void ServiceStopWatchThread(HANDLE stopEvent);

}  // namespace brindle
