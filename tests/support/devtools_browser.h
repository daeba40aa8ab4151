// Headless Chromium behind tests/support/devtools/devtools_driver.py, for a C++ test that drives
// a page step by step between its own checks. The driver speaks one JSON object a line both
// ways; every call here waits for its one answer line, and the driver's own waits are bounded.
// The driver quits its browser when this goes (both are ended by their ids when they do not).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/piped_process.h"

namespace brindle::test {

class DevToolsBrowser {
 public:
  // `prefix` runs the driver where the browser belongs ("ip netns exec NAME"); `flags` go to
  // Chromium after the driver's own.
  DevToolsBrowser(const std::vector<std::string>& prefix, const std::filesystem::path& profile,
                  const std::vector<std::string>& flags);

  bool started() const { return browserPid_ > 0; }
  pid_t browserPid() const { return browserPid_; }
  // One command (a JSON object text, devtools_driver.py's forms) and its answer line:
  // {"ok":true,"value":...} or {"ok":false,"error":...}; empty when the driver is gone.
  std::string Send(const std::string& command);

 private:
  PipedProcess driver_;
  pid_t browserPid_ = -1;
};

}  // namespace brindle::test
