// Headless Chromium behind tests/support/devtools/devtools_driver.py, for a C++ test that drives
// a page step by step between its own checks. The driver speaks one JSON object a line both
// ways; every call here waits for its one answer line, and the driver's own waits are bounded.
// The driver and its browser are ended by their ids when this goes.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace brindle::test {

class DevToolsBrowser {
 public:
  // `prefix` runs the driver where the browser belongs ("ip netns exec NAME"); `flags` go to
  // Chromium after the driver's own.
  DevToolsBrowser(const std::vector<std::string>& prefix, const std::filesystem::path& profile,
                  const std::vector<std::string>& flags);
  ~DevToolsBrowser();
  DevToolsBrowser(const DevToolsBrowser&) = delete;
  DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

  bool started() const { return browserPid_ > 0; }
  // One command (a JSON object text, devtools_driver.py's forms) and its answer line:
  // {"ok":true,"value":...} or {"ok":false,"error":...}; empty when the driver is gone.
  std::string Send(const std::string& command);

 private:
  std::string ReadLine();

  pid_t driverPid_ = -1;
  pid_t browserPid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
};

}  // namespace brindle::test
