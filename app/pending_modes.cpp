// Modes that this build does not have yet: each says so on standard error and ends with 1.
#include <cstdio>

#include "app/mode_entries.h"

namespace brindle {

namespace {

int NotYetAvailable(const char* mode) {
  std::fprintf(stderr, "Brindle: %s is not yet available.\n", mode);
  return 1;
}

}  // namespace

void RunWgcBridgeServer(const std::atomic<bool>& stop) {
  // The capture bridge for the service's host child is not built yet: hold the place of its
  // server thread until the tray stops.
  while (!stop.load()) Sleep(100);
}

}  // namespace brindle
