// Names under ".invalid" never reach DNS (RFC 6761 section 6.4): the stand-in answers them from
// the hosts file alone, so that a build's default update host resolves only where a test (or a
// network namespace's own hosts file) says so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindle::platform::winhttp {

// "invalid" itself or any name below it, in any case, with or without the final dot.
bool IsReservedInvalidName(std::string_view host);

// The addresses the hosts file gives `host`, in file order; empty when it has none.
std::vector<std::string> HostsFileAddresses(std::string_view host, const std::string& hostsPath = "/etc/hosts");

}  // namespace brindle::platform::winhttp
