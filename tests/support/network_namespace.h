// Network namespaces of a test's own ("ip netns add") joined by veth pairs, so that what a test
// sends (broadcasts, probes, relays) never leaves them. Names carry this process's id, so that
// tests running at once never meet; everything is removed on destruction.
#pragma once

#include <string>
#include <vector>

namespace brindle::test {

class NetworkNamespace {
 public:
  // `stem` of at most 6 characters; the loopback device is brought up.
  explicit NetworkNamespace(const std::string& stem);
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  // The prefix that runs a shell command inside: "ip netns exec NAME ".
  std::string Exec() const { return "ip netns exec " + name_ + " "; }
  std::vector<std::string> ExecArgs() const { return {"ip", "netns", "exec", name_}; }
  // Runs a command inside, quietly; true on exit code 0.
  bool Run(const std::string& command) const;
  // The hosts file that processes started through Exec see in place of /etc/hosts
  // (ip-netns(8): /etc/netns/NAME/hosts is bind-mounted over it).
  void SetHosts(const std::string& text) const;

 private:
  std::string name_;
  bool ok_ = false;
};

// One end of a veth pair: its namespace (null: the test's own) and interface name, and the
// addresses ("a.b.c.d/len", possibly none) it gets.
struct VethEnd {
  const NetworkNamespace* ns = nullptr;
  std::string link;  // At most 15 characters; made unique by LinkName.
  std::vector<std::string> addresses;
};
bool AddVethPair(const VethEnd& a, const VethEnd& b);
// A link name with this process's id, so that concurrent tests never collide.
std::string LinkName(const std::string& stem);

// Runs a shell command quietly in the test's own namespace; true on exit code 0.
bool RunQuiet(const std::string& command);

}  // namespace brindle::test
