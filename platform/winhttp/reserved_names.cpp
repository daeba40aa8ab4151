#include "platform/winhttp/reserved_names.h"

#include <strings.h>

#include <fstream>
#include <sstream>

namespace brindle::platform::winhttp {
namespace {

std::string_view WithoutFinalDot(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return host;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool IsReservedInvalidName(std::string_view host) {
  host = WithoutFinalDot(host);
  constexpr std::string_view kLabel = "invalid";
  if (host.size() < kLabel.size() || !EqualNoCase(host.substr(host.size() - kLabel.size()), kLabel)) return false;
  return host.size() == kLabel.size() || host[host.size() - kLabel.size() - 1] == '.';
}

std::vector<std::string> HostsFileAddresses(std::string_view host, const std::string& hostsPath) {
  host = WithoutFinalDot(host);
  std::vector<std::string> addresses;
  std::ifstream file(hostsPath);
  std::string line;
  while (std::getline(file, line)) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string address, name;
    if (!(fields >> address)) continue;
    while (fields >> name) {
      if (EqualNoCase(WithoutFinalDot(name), host)) {
        addresses.push_back(address);
        break;
      }
    }
  }
  return addresses;
}

}  // namespace brindle::platform::winhttp
