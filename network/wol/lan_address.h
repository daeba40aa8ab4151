// Address rules of Wake-on-LAN: MAC and IPv4 texts, subnets and which broadcasts may be used.
// IPv4 values are in host byte order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/lan_interface.h"

namespace brindle {

using MacAddress = std::array<std::uint8_t, 6>;

struct SubnetRange {
  std::uint32_t network = 0;
  std::uint32_t broadcast = 0;
  std::string text;  // "network/length"
};

struct ParsedSubnet {
  std::uint32_t network = 0;
  std::uint32_t mask = 0;
  int length = 0;
};

// Exactly six pairs of hexadecimal digits separated by ":"; all-zero and all-0xFF refused.
std::optional<MacAddress> ParseMacAddress(std::string_view text);
std::string FormatMacAddress(const MacAddress& mac);
std::optional<std::string> NormalizeMacAddress(std::string_view text);
// Dotted IPv4 in its one canonical spelling (no leading zeros or other forms).
std::optional<std::uint32_t> ParseCanonicalIpv4(std::string_view text);
std::string FormatIpv4(std::uint32_t address);
bool IsUsableBroadcast(std::string_view text);
bool IsPrivateIpv4(std::uint32_t address);
// Addresses that are never a LAN: this-network, loopback, link-local, the tailnet's CGNAT range
// and the benchmarking range.
bool IsNonLanIpv4(std::uint32_t address);
// Lengths 1 to 30 only: /31 and /32 have no broadcast to wake through.
std::optional<SubnetRange> SubnetFromPrefix(std::uint32_t address, int length);
std::optional<ParsedSubnet> ParseSubnet(std::string_view text);
bool IpInSubnet(std::string_view ip, std::string_view subnet);
bool SameSubnet(std::string_view a, std::string_view b);
// Tunnels, virtual switches and other adapters no sleeping machine is reached through.
bool IsVirtualAdapterName(std::string_view name);
// Usable, and either the limited broadcast or the broadcast of one of this machine's LANs.
bool IsAllowedBroadcast(std::string_view text, const std::vector<LanInterface>& localInterfaces);

}  // namespace brindle
