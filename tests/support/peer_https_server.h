// The test's HTTPS peer (tests/support/peer_server/peer_https_server.py): one python3 process that
// answers every host name by its Host header from a plan file the test rewrites at will, and logs
// every request it served. Optionally started inside a network namespace ("ip netns exec").
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_ca.h"

namespace brindle::test {

struct ServedRequest {
  std::string host, method, path, body;
  std::vector<std::pair<std::string, std::string>> headers;  // Names in lower case.
  int clientPort = 0;
  double start = 0, end = 0;  // Seconds.
  std::string Header(const std::string& lowerName) const;
};

// The plan and log of a server by their folder, also usable from another process (a test run
// again inside a namespace) than the one that started the server.
class PeerServerFiles {
 public:
  explicit PeerServerFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }
  // Replaces the plan: {"hosts": {...}} as the script describes.
  void SetPlan(const std::string& planJson) const;
  std::vector<ServedRequest> Requests() const;
  void ClearLog() const;

 private:
  std::filesystem::path folder_;
};

class PeerHttpsServer : public PeerServerFiles {
 public:
  struct Options {
    ServerCertificate certificate;
    std::filesystem::path folder;  // Plan and log live here.
    std::string bind = "127.0.0.1";
    int port = 0;            // 0: any free port.
    std::string netns;       // Empty: this process's namespace.
    std::string script = "peer_https_server.py";  // Or "tailnet_proxy.py", the stand-in of Tailscale's proxy.
  };
  explicit PeerHttpsServer(Options options);
  ~PeerHttpsServer();
  PeerHttpsServer(const PeerHttpsServer&) = delete;
  PeerHttpsServer& operator=(const PeerHttpsServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  Options options_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace brindle::test
