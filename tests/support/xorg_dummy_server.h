// An Xorg server with the dummy video driver, of one test's own. Unlike Xvfb it takes modes added
// at run time, switches between them and turns its outputs (DUMMY0 to DUMMY15) on and off, so
// display-mode code meets a real RandR server. Started with a config of its own (no input
// devices), ended by its pid. Tests that use it add tests/rtc/command_output.cpp.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/display_server_process.h"
#include "tests/support/test_environment.h"

namespace brindle::test {

struct DummyMode {
  int width = 0;
  int height = 0;
  int refreshHz = 0;
};

// "2560x1440_144": the name the server lists a test mode by.
std::string DummyModeName(const DummyMode& mode);

class XorgDummyServer {
 public:
  XorgDummyServer();
  ~XorgDummyServer();
  XorgDummyServer(const XorgDummyServer&) = delete;
  XorgDummyServer& operator=(const XorgDummyServer&) = delete;

  bool started() const { return !displayName_.empty(); }
  const std::string& displayName() const { return displayName_; }

  // Gives the output these modes (in this order, exact whole-hertz refresh rates) and shows it
  // at the first one, to the right of the lit outputs; with `alone`, every other output goes off
  // and this one is the primary.
  bool ShowOutput(const std::string& output, const std::vector<DummyMode>& modes, bool alone);
  // What `xrandr --current` prints for these arguments on this server.
  std::string Xrandr(const std::string& arguments) const;
  // The output's current mode as "WxH_Hz" from `xrandr --current` (its starred mode), "" when off.
  std::string CurrentMode(const std::string& output) const;
  // The output as `xrandr --listmonitors` shows it, "DUMMY1 1920x1080+1920+0"; "" when it is not
  // a monitor of the desktop.
  std::string ListedMonitor(const std::string& output) const;

 private:
  ScopedTempDir folder_;
  DisplayServerProcess process_;
  std::string displayName_;
};

}  // namespace brindle::test
