#include "tests/support/local_host_probe.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace brindle::test {

std::string LocalHostGet(const std::string& path) {
  const std::string command = "curl -s -m 5 http://127.0.0.1:17581" + path + " 2>/dev/null";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t read = 0;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
    pclose(pipe);
  }
  return output;
}

std::string WaitForLocalStatus(int tries) {
  for (int i = 0; i < tries; ++i) {
    const std::string status = LocalHostGet("/api/status");
    if (status.find("\"name\"") != std::string::npos) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

}  // namespace brindle::test
