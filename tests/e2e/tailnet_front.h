// Tailscale in front of a whole host, by its stand-ins: the Tailscale command's stand-in reporting
// this host and its peer devices, and the HTTPS proxy stand-in (tests/support/peer_server/
// tailnet_proxy.py) on every address of the host's namespace, registered as the Tailscale service
// of the machine model. Each device is a network namespace of its own joined to the host's by a
// veth pair, and reaches the host's tailnet address through its link. Use inside the host's
// machine root; everything is removed on destruction.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/network_namespace.h"
#include "tests/support/peer_https_server.h"
#include "tests/support/test_ca.h"

namespace brindle::test {

struct TailnetDevice {
  std::string stem;         // its namespace's stem and its name on the tailnet
  std::string hostAddress;  // the host's end of the device's link ("100.64.1.1")
  std::string address;      // the device's tailnet address, listed as a peer
};

struct TailnetReply {
  int status = 0;  // 0: no answer
  std::string body;
};

class TailnetFront {
 public:
  struct Options {
    std::string tailnetName;  // the host's name, "hosta.tail1234.ts.net"
    std::string hostAddress;  // the host's own tailnet address
    const NetworkNamespace* hostNamespace = nullptr;  // null: this process's own
    std::vector<TailnetDevice> devices;
    std::filesystem::path machineRoot;
    std::filesystem::path folder;  // the proxy's files
  };
  TailnetFront(Options options, const TestCa& ca);
  ~TailnetFront();
  TailnetFront(const TailnetFront&) = delete;
  TailnetFront& operator=(const TailnetFront&) = delete;

  bool ok() const { return ok_; }
  const NetworkNamespace& device(std::size_t index) const { return *devices_[index]; }
  // What the host's own tailnet URL is once it has read the stand-in's status.
  std::string Url() const { return "https://" + options_.tailnetName + ":7443"; }
  // curl from a device through the proxy, as a browser there asks (same-origin Origin and a JSON
  // body on anything but GET).
  TailnetReply Request(std::size_t device, const std::string& method, const std::string& path,
                       const std::string& body = "{}") const;

 private:
  bool Start(const TestCa& ca);
  void WriteStatus() const;

  Options options_;
  std::filesystem::path caPath_;
  std::vector<std::unique_ptr<NetworkNamespace>> devices_;
  std::unique_ptr<PeerHttpsServer> proxy_;
  bool ok_ = false;
};

}  // namespace brindle::test
