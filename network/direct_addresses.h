// The local IPv4 addresses a browser can use to reach the Direct Network listener, each with a
// human label, in the order the user should try them, and the links built from an address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

struct DirectAddress {
  std::string interface;  // The adapter's friendly name (UTF-8), or the address when it has none.
  std::string address;    // Dotted IPv4 text.
  std::string label;      // Kind, " · ", address.
  int priority = 0;       // 0 best; only meaningful while the list is sorted.
};

// "LAN", "VPN", "Private", the adapter's name, or "Network" when the name is empty.
std::string DirectAddressKind(std::string_view address, std::string_view adapterName, unsigned long ifType);
int DirectAddressPriority(std::string_view label, unsigned long ifType, bool physical, bool hasGateway);

// The adapters of the moment; empty when they cannot be queried.
std::vector<DirectAddress> ListDirectAddresses();
// The address to show a client: the one it used (the Host header), else one sharing its
// subnet prefix, else the first; empty when there is no address at all.
std::string DirectAddressForClient(std::string_view host, std::string_view client);

std::string DirectUrl(std::string_view address, std::uint16_t port);
std::string DirectShareUrl(std::string_view address, std::uint16_t port, std::string_view passcode);

}  // namespace brindle
