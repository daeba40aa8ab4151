#include "tests/capture/wgc/bridge_tray.h"

#include <atomic>
#include <thread>

#include "capture/wgc/wgc_bridge_server.h"

namespace brindle::test {

void ServeWgcBridgeUntil(const std::filesystem::path& stopFile) {
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    while (!std::filesystem::exists(stopFile) && !stop) Sleep(10);
    stop = true;
  });
  RunWgcBridgeServer(stop);
  stop = true;  // also when the server gave up: the watcher ends
  watcher.join();
}

}  // namespace brindle::test
