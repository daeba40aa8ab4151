#include "tests/support/devtools_browser.h"

#include <cstdlib>

#include "tests/support/test_environment.h"

namespace brindle::test {
namespace {

std::vector<std::string> DriverCommand(const std::vector<std::string>& prefix, const std::filesystem::path& profile,
                                       const std::vector<std::string>& flags) {
  std::vector<std::string> args = prefix;
  args.insert(args.end(), {"python3", (SourceDir() / "tests/support/devtools/devtools_driver.py").string(),
                           profile.string()});
  args.insert(args.end(), flags.begin(), flags.end());
  return args;
}

// The driver's first line: {"ok": true, "value": the browser's process id}.
pid_t BrowserPidOf(const std::string& line) {
  const std::size_t at = line.find("\"value\":");
  return at == std::string::npos ? -1 : static_cast<pid_t>(std::atol(line.c_str() + at + 8));
}

}  // namespace

DevToolsBrowser::DevToolsBrowser(const std::vector<std::string>& prefix, const std::filesystem::path& profile,
                                 const std::vector<std::string>& flags)
    : driver_(DriverCommand(prefix, profile, flags)) {
  if (driver_.pid() > 0) browserPid_ = BrowserPidOf(driver_.ReadLine());
}

std::string DevToolsBrowser::Send(const std::string& command) {
  return driver_.Write(command) ? driver_.ReadLine() : std::string();
}

}  // namespace brindle::test
