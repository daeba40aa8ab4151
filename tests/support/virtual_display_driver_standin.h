// A stand-in of the outside virtual display driver, for the tests of its control: it lists itself
// as a display device driving DUMMY1 of an Xorg dummy server, serves the driver's control pipe
// (logging each message's bytes) and, on "RELOAD_DRIVER", reads vdd_settings.xml with its own
// parser and gives DUMMY1 the listed modes, so that the display really appears through RandR.
// Its behaviour on a reload is chosen when it starts.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/xorg_dummy_server.h"

namespace brindle::test {

enum class VirtualDisplayBehaviour {
  kAttach,    // the display comes up at the file's first resolution, right of the others
  kDetached,  // the display gets its modes but stays off the desktop
  kMirror,    // the display comes up over the primary monitor (a duplicated desktop)
  kRefuse,    // the display is listed, but never with the requested resolution: it cannot attach
};

struct VirtualDisplayDriverOptions {
  bool running = true;  // false: installed, but nobody serves the pipe
  // false: the driver is not installed yet. Like the real driver it starts once device
  // installation binds it to a "Root\MttVDD" device of the machine's list: it then drives DUMMY1
  // (written into the device's line), reads its settings file and serves its pipe.
  bool deviceListed = true;
  VirtualDisplayBehaviour behaviour = VirtualDisplayBehaviour::kAttach;
  // On each reload this output (a physical monitor) switches to this mode, as a real topology
  // change can do to the other monitors.
  std::string disturbOutput;
  std::string disturbMode;
};

class VirtualDisplayDriverStandIn {
 public:
  VirtualDisplayDriverStandIn(XorgDummyServer& server, VirtualDisplayDriverOptions options);
  ~VirtualDisplayDriverStandIn();
  VirtualDisplayDriverStandIn(const VirtualDisplayDriverStandIn&) = delete;
  VirtualDisplayDriverStandIn& operator=(const VirtualDisplayDriverStandIn&) = delete;

  // Every message received so far, as bytes.
  std::vector<std::vector<std::uint8_t>> Messages();
  int Reloads() const { return reloads_; }
  // When the last reload arrived, before the driver acts on it: where the control's wait for the
  // display begins. The clock's epoch before any.
  std::chrono::steady_clock::time_point LastReloadTime();
  // The driver has started (at once unless it waits for its device).
  bool Started() const { return started_; }

 private:
  bool Listen();
  bool WaitForBinding();
  void Serve();
  void Reload();

  XorgDummyServer& server_;
  const VirtualDisplayDriverOptions options_;
  std::string socketPath_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> reloads_{0};
  std::atomic<bool> started_{false};
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> messages_;
  std::chrono::steady_clock::time_point lastReloadTime_;
  std::thread thread_;
};

// The machine model's line for the driver's device (DUMMY1), written by the stand-in's start.
void InstallVirtualDisplayDevice();

}  // namespace brindle::test
