// The host server is not part of this build yet: the host process holds its place (its mutex,
// the service's stop event) and waits for the stop request.
#include "host/run_host.h"

#include "platform/windows.h"

namespace brindle {

bool RunHost(std::atomic<bool>& stopFlag, std::string*) {
  OutputDebugStringA("Brindle: the host server is not yet available; waiting for the stop request.");
  while (!stopFlag.load()) Sleep(100);
  return true;
}

}  // namespace brindle
