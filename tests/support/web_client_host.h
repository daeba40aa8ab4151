// Brindle.exe serving its web client on the Direct Network listener with a passcode, to browsers
// in a network namespace of their own joined to the host's by a veth pair, as a device on the LAN
// would be. The host runs in the calling process's network namespace, which the caller makes
// private first (EnterPrivateLoopbackNetwork), so that its fixed loopback port meets no other
// run. It shows the X display it is given. The host is stopped by its stop event (ended by its
// pid when it does not stop); the namespace, the machine root and the work folder go with it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/network_namespace.h"
#include "tests/support/test_environment.h"

namespace brindle::test {

struct WebClientHostOptions {
  // Pages of the test's own, put into the host's "Web" beside the web client.
  std::vector<std::filesystem::path> webFiles;
  // Runs with the host's machine root in place, before the host starts.
  std::function<void(const std::filesystem::path& machineRoot)> prepareMachine;
};

class WebClientHost {
 public:
  // `stem` (at most 5 characters) names the browser's namespace and links.
  WebClientHost(const std::string& displayName, const std::string& stem, const WebClientHostOptions& options = {});
  ~WebClientHost();
  WebClientHost(const WebClientHost&) = delete;
  WebClientHost& operator=(const WebClientHost&) = delete;

  // Up once the host lists at least one display; else `error` says which step failed.
  bool started() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  pid_t hostPid() const { return hostPid_; }
  // The share link, its passcode included, with `query` ("bench") appended.
  std::string ShareLink(const std::string& query = "") const;
  // "http://address:port" of the Direct Network listener, as the browser reaches it.
  std::string DirectOrigin() const;
  // The network namespace of the browsers ("ip netns" name).
  const std::string& BrowserNamespace() const { return browserNamespace_->name(); }
  // The host's GET of a loopback API path ("/api/status"), as its own tray would ask.
  std::string LoopbackGet(const std::string& path) const;
  // Runs a Python script of the caller's in the browser's namespace (the DevTools helpers on its
  // module path, no sound server) and gives the last line it printed on standard output.
  std::string RunBrowserScript(const std::filesystem::path& script, const std::vector<std::string>& arguments) const;

 private:
  bool Start(const std::string& displayName, const WebClientHostOptions& options);
  void Stop();

  ScopedMachineRoot machine_;
  ScopedTempDir work_;
  std::optional<NetworkNamespace> browserNamespace_;
  std::string error_;
  pid_t hostPid_ = -1;
  void* stopEvent_ = nullptr;
};

}  // namespace brindle::test
