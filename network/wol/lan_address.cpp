#include "network/wol/lan_address.h"

#include <algorithm>
#include <cstdio>

#include "foundation/text.h"
#include "platform/ws2_32/ws2tcpip.h"

namespace brindle {
namespace {

constexpr std::size_t kMacTextLength = 17;
constexpr std::size_t kMaxIpv4TextLength = 15;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool InRange(std::uint32_t address, std::uint32_t network, int length) {
  const std::uint32_t mask = ~std::uint32_t{0} << (32 - length);
  return (address & mask) == network;
}

constexpr std::uint32_t Ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

// Substrings of the lower-cased friendly name or description.
constexpr std::string_view kVirtualAdapterFragments[] = {
    "tailscale", "wintun",   "wireguard", "zerotier", "tap-windows", "virtualbox", "vmware",
    "hyper-v",   "vethernet", "loopback", "teredo",   "isatap",      "6to4",       "bluetooth"};

}  // namespace

std::optional<MacAddress> ParseMacAddress(std::string_view text) {
  if (text.size() != kMacTextLength) return std::nullopt;
  MacAddress mac{};
  for (std::size_t i = 0; i < mac.size(); ++i) {
    const std::size_t at = i * 3;
    if (i > 0 && text[at - 1] != ':') return std::nullopt;
    const int high = HexDigit(text[at]);
    const int low = HexDigit(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    mac[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  bool allZero = true, allOnes = true;
  for (std::uint8_t b : mac) {
    allZero = allZero && b == 0;
    allOnes = allOnes && b == 0xFF;
  }
  if (allZero || allOnes) return std::nullopt;
  return mac;
}

std::string FormatMacAddress(const MacAddress& mac) {
  char text[kMacTextLength + 1];
  std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

std::optional<std::string> NormalizeMacAddress(std::string_view text) {
  const auto mac = ParseMacAddress(text);
  if (!mac) return std::nullopt;
  return FormatMacAddress(*mac);
}

std::optional<std::uint32_t> ParseCanonicalIpv4(std::string_view text) {
  if (text.empty() || text.size() > kMaxIpv4TextLength) return std::nullopt;
  const std::string copy(text);
  IN_ADDR address{};
  if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
  char back[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &address, back, sizeof(back)) == nullptr || copy != back) return std::nullopt;
  return ntohl(address.s_addr);
}

std::string FormatIpv4(std::uint32_t value) {
  IN_ADDR address{};
  address.s_addr = htonl(value);
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &address, text, sizeof(text)) == nullptr) return {};
  return text;
}

bool IsUsableBroadcast(std::string_view text) {
  const auto address = ParseCanonicalIpv4(text);
  return address && *address != 0 && (*address >> 24) != 127;
}

bool IsPrivateIpv4(std::uint32_t address) {
  return InRange(address, Ipv4(10, 0, 0, 0), 8) || InRange(address, Ipv4(172, 16, 0, 0), 12) ||
         InRange(address, Ipv4(192, 168, 0, 0), 16);
}

bool IsNonLanIpv4(std::uint32_t address) {
  return InRange(address, 0, 8) || InRange(address, Ipv4(127, 0, 0, 0), 8) ||
         InRange(address, Ipv4(169, 254, 0, 0), 16) || InRange(address, Ipv4(100, 64, 0, 0), 10) ||
         InRange(address, Ipv4(198, 18, 0, 0), 15);
}

std::optional<SubnetRange> SubnetFromPrefix(std::uint32_t address, int length) {
  if (length < 1 || length > 30) return std::nullopt;
  const std::uint32_t mask = ~std::uint32_t{0} << (32 - length);
  SubnetRange range;
  range.network = address & mask;
  range.broadcast = range.network | ~mask;
  range.text = FormatIpv4(range.network) + "/" + std::to_string(length);
  return range;
}

std::optional<ParsedSubnet> ParseSubnet(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return std::nullopt;
  const auto address = ParseCanonicalIpv4(text.substr(0, slash));
  if (!address) return std::nullopt;
  const std::string_view digits = text.substr(slash + 1);
  int length = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    length = std::min(length * 10 + (c - '0'), 100);  // Saturates: anything above 30 is refused.
  }
  if (length < 1 || length > 30) return std::nullopt;
  ParsedSubnet subnet;
  subnet.length = length;
  subnet.mask = ~std::uint32_t{0} << (32 - length);
  subnet.network = *address & subnet.mask;
  return subnet;
}

bool IpInSubnet(std::string_view ip, std::string_view subnet) {
  const auto address = ParseCanonicalIpv4(ip);
  const auto parsed = ParseSubnet(subnet);
  return address && parsed && (*address & parsed->mask) == parsed->network;
}

bool SameSubnet(std::string_view a, std::string_view b) {
  const auto first = ParseSubnet(a);
  const auto second = ParseSubnet(b);
  return first && second && first->network == second->network && first->length == second->length;
}

bool IsVirtualAdapterName(std::string_view name) {
  const std::string lower = ToLowerAscii(std::string(name));
  for (std::string_view fragment : kVirtualAdapterFragments) {
    if (lower.find(fragment) != std::string::npos) return true;
  }
  return false;
}

bool IsAllowedBroadcast(std::string_view text, const std::vector<LanInterface>& localInterfaces) {
  if (!IsUsableBroadcast(text)) return false;
  if (text == "255.255.255.255") return true;
  for (const LanInterface& lan : localInterfaces) {
    if (lan.broadcast == text) return true;
  }
  return false;
}

}  // namespace brindle
