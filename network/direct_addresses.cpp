#include "network/direct_addresses.h"

#include <algorithm>
#include <memory>

#include "foundation/text.h"
#include "network/adapter_query.h"
#include "network/ipv4_text.h"
#include "platform/iphlpapi/iphlpapi.h"

namespace brindle {
namespace {

// Addresses no other device can use: loopback, link-local (no DHCP answer) and the
// benchmarking range 198.18.0.0/15 that some VPN clients hand out internally.
constexpr std::string_view kUnreachablePrefixes[] = {"127.", "169.254.", "198.18.", "198.19."};

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool LooksLikeVpnAdapter(std::string_view name, unsigned long ifType) {
  if (ifType == IF_TYPE_TUNNEL) return true;
  const std::string lower = ToLowerAscii(std::string(name));
  for (std::string_view word : {"tailscale", "wireguard", "zerotier", "vpn"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  for (std::string_view prefix : {"utun", "wg", "zt"}) {
    if (StartsWith(lower, prefix)) return true;
  }
  return false;
}

bool IsEthernetOrWifi(unsigned long ifType) { return ifType == IF_TYPE_ETHERNET_CSMACD || ifType == IF_TYPE_IEEE80211; }

bool IsHardwareInterface(const IP_ADAPTER_ADDRESSES& adapter) {
  if (!IsEthernetOrWifi(adapter.IfType)) return false;
  MIB_IF_ROW2 row{};
  row.InterfaceLuid = adapter.Luid;
  return GetIfEntry2(&row) == NO_ERROR && row.InterfaceAndOperStatusFlags.HardwareInterface;
}

// The adapter list in one block, or null when it cannot be read.
std::unique_ptr<BYTE[]> QueryAdapters() {
  return QueryIpv4Adapters(GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_MULTICAST |
                           GAA_FLAG_SKIP_ANYCAST);
}

std::string HostWithoutPort(std::string_view host) {
  if (StartsWith(host, "[")) {
    const std::size_t close = host.find(']');
    return std::string(close == std::string_view::npos ? host : host.substr(1, close - 1));
  }
  const std::size_t colon = host.rfind(':');
  return std::string(colon == std::string_view::npos ? host : host.substr(0, colon));
}

}  // namespace

std::string DirectAddressKind(std::string_view address, std::string_view adapterName, unsigned long ifType) {
  if (const auto octets = ParseIpv4Octets(address)) {
    const int a = (*octets)[0];
    const int b = (*octets)[1];
    if ((a == 100 && b >= 64 && b <= 127) || LooksLikeVpnAdapter(adapterName, ifType)) return "VPN";
    if (a == 192 && b == 168) return "LAN";
    if (a == 10 || (a == 172 && b >= 16 && b <= 31)) return IsEthernetOrWifi(ifType) ? "LAN" : "Private";
  }
  return adapterName.empty() ? "Network" : std::string(adapterName);
}

int DirectAddressPriority(std::string_view label, unsigned long ifType, bool physical, bool hasGateway) {
  if (StartsWith(label, "LAN")) {
    const bool physicalLink = physical && IsEthernetOrWifi(ifType);
    return (physicalLink ? 0 : 2) + (hasGateway ? 0 : 1);
  }
  if (StartsWith(label, "VPN")) return 4;
  if (StartsWith(label, "Private")) return 5;
  return 6;
}

std::vector<DirectAddress> ListDirectAddresses() {
  std::vector<DirectAddress> list;
  const auto buffer = QueryAdapters();
  if (!buffer) return list;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    const bool hasGateway = adapter->FirstGatewayAddress != nullptr;
    const bool physical = IsHardwareInterface(*adapter);
    const std::string name = adapter->FriendlyName ? WideToUtf8(adapter->FriendlyName) : std::string();
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const SOCKADDR* socketAddress = unicast->Address.lpSockaddr;
      if (socketAddress == nullptr || socketAddress->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      if (!inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(socketAddress)->sin_addr, text, sizeof(text))) continue;
      const std::string address = text;
      if (std::any_of(std::begin(kUnreachablePrefixes), std::end(kUnreachablePrefixes),
                      [&](std::string_view prefix) { return StartsWith(address, prefix); })) {
        continue;
      }
      if (std::any_of(list.begin(), list.end(), [&](const DirectAddress& e) { return e.address == address; })) continue;
      DirectAddress entry;
      entry.interface = name.empty() ? address : name;
      entry.address = address;
      entry.label = DirectAddressKind(address, name, adapter->IfType) + " \u00B7 " + address;
      entry.priority = DirectAddressPriority(entry.label, adapter->IfType, physical, hasGateway);
      list.push_back(std::move(entry));
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const DirectAddress& a, const DirectAddress& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.interface != b.interface) return a.interface < b.interface;
    return a.address < b.address;
  });
  return list;
}

std::string DirectAddressForClient(std::string_view host, std::string_view client) {
  const std::vector<DirectAddress> list = ListDirectAddresses();
  if (list.empty()) return {};
  if (!host.empty()) {
    const std::string stripped = HostWithoutPort(host);
    for (const auto& entry : list) {
      if (entry.address == stripped) return entry.address;
    }
  }
  if (const auto octets = client.empty() ? std::nullopt : ParseIpv4Octets(client)) {
    const std::string two = std::to_string((*octets)[0]) + "." + std::to_string((*octets)[1]) + ".";
    const std::string three = two + std::to_string((*octets)[2]) + ".";
    for (const auto& entry : list) {
      if (StartsWith(entry.address, three)) return entry.address;
    }
    for (const auto& entry : list) {
      if (StartsWith(entry.address, two)) return entry.address;
    }
  }
  return list.front().address;
}

std::string DirectUrl(std::string_view address, std::uint16_t port) {
  return "http://" + std::string(address) + ":" + std::to_string(port);
}

std::string DirectShareUrl(std::string_view address, std::uint16_t port, std::string_view passcode) {
  return DirectUrl(address, port) + "/?token=" + std::string(passcode);
}

}  // namespace brindle
