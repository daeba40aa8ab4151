#include "tests/support/network_namespace.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace brindle::test {
namespace {

std::string ProcessTag() { return std::to_string(::getpid() % 100000); }

std::string Inside(const VethEnd& end) { return end.ns ? end.ns->Exec() : std::string(); }

}  // namespace

bool RunQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string LinkName(const std::string& stem) { return stem + ProcessTag(); }

NetworkNamespace::NetworkNamespace(const std::string& stem) : name_("br" + stem + ProcessTag()) {
  ok_ = RunQuiet("ip netns add " + name_) && Run("ip link set lo up");
}

NetworkNamespace::~NetworkNamespace() {
  RunQuiet("ip netns del " + name_);  // Its veth ends go with it, and so do their peers.
  std::error_code ignored;
  std::filesystem::remove_all("/etc/netns/" + name_, ignored);
}

bool NetworkNamespace::Run(const std::string& command) const { return RunQuiet(Exec() + command); }

void NetworkNamespace::SetHosts(const std::string& text) const {
  std::filesystem::create_directories("/etc/netns/" + name_);
  std::ofstream("/etc/netns/" + name_ + "/hosts", std::ios::trunc) << "127.0.0.1 localhost\n" << text;
}

bool AddVethPair(const VethEnd& a, const VethEnd& b) {
  bool ok = RunQuiet("ip link add " + a.link + " type veth peer name " + b.link);
  for (const VethEnd* end : {&a, &b}) {
    if (end->ns) ok = ok && RunQuiet("ip link set " + end->link + " netns " + end->ns->name());
    for (const std::string& address : end->addresses) {
      ok = ok && RunQuiet(Inside(*end) + "ip addr add " + address + " dev " + end->link);
    }
    ok = ok && RunQuiet(Inside(*end) + "ip link set " + end->link + " up");
  }
  return ok;
}

}  // namespace brindle::test
