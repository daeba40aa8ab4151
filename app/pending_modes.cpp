// The tray's capture bridge, which this build does not have yet.
#include "app/mode_entries.h"

namespace brindle {

void RunWgcBridgeServer(const std::atomic<bool>& stop) {
  // The capture bridge for the service's host child is not built yet: hold the place of its
  // server thread until the tray stops.
  while (!stop.load()) Sleep(100);
}

}  // namespace brindle
