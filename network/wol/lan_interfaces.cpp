#include "network/wol/lan_interfaces.h"

#include <algorithm>

#include "foundation/text.h"
#include "network/adapter_query.h"
#include "network/wol/lan_address.h"

namespace brindle {
namespace {

bool HasUsableMac(const IP_ADAPTER_ADDRESSES& adapter) {
  if (adapter.PhysicalAddressLength != 6) return false;
  const BYTE* bytes = adapter.PhysicalAddress;
  if (bytes[0] & 0x01) return false;  // The group bit: a multicast address names no one card.
  bool allZero = true, allOnes = true;
  for (int i = 0; i < 6; ++i) {
    allZero = allZero && bytes[i] == 0;
    allOnes = allOnes && bytes[i] == 0xFF;
  }
  return !allZero && !allOnes;
}

bool IsCandidateAdapter(const IP_ADAPTER_ADDRESSES& adapter, const std::string& name) {
  if (adapter.OperStatus != IfOperStatusUp || !HasUsableMac(adapter)) return false;
  if (adapter.IfType == IF_TYPE_SOFTWARE_LOOPBACK || adapter.IfType == IF_TYPE_TUNNEL) return false;
  if (IsVirtualAdapterName(name)) return false;
  const std::string description = adapter.Description ? WideToUtf8(adapter.Description) : "";
  return !IsVirtualAdapterName(description);
}

int Priority(std::uint32_t address, DWORD ifType) {
  const bool ethernetOrWifi = ifType == IF_TYPE_ETHERNET_CSMACD || ifType == IF_TYPE_IEEE80211;
  return (IsPrivateIpv4(address) ? 0 : 1) + (ethernetOrWifi ? 0 : 2);
}

bool SortsBefore(const LanInterface& a, const LanInterface& b) {
  if (a.priority != b.priority) return a.priority < b.priority;
  if (a.name != b.name) return a.name < b.name;
  return a.ip < b.ip;
}

}  // namespace

std::vector<LanInterface> ListLanInterfaces() {
  std::vector<LanInterface> result;
  const auto block = QueryIpv4Adapters(GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_ANYCAST);
  for (const IP_ADAPTER_ADDRESSES* adapter = FirstAdapter(block); adapter; adapter = adapter->Next) {
    const std::string name =
        adapter->FriendlyName ? WideToUtf8(adapter->FriendlyName) : "";
    if (!IsCandidateAdapter(*adapter, name)) continue;
    MacAddress mac{};
    std::copy_n(adapter->PhysicalAddress, mac.size(), mac.begin());
    const std::string macText = FormatMacAddress(mac);
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const sockaddr* any = unicast->Address.lpSockaddr;
      if (any == nullptr || any->sa_family != AF_INET) continue;
      const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(any)->sin_addr.s_addr);
      if (IsNonLanIpv4(address)) continue;
      const auto range = SubnetFromPrefix(address, unicast->OnLinkPrefixLength);
      if (!range) continue;
      const std::string ip = FormatIpv4(address);
      bool duplicate = false;
      for (const LanInterface& known : result) duplicate = duplicate || (known.mac == macText && known.ip == ip);
      if (duplicate) continue;
      result.push_back(LanInterface{.name = name,
                                    .mac = macText,
                                    .ip = ip,
                                    .broadcast = FormatIpv4(range->broadcast),
                                    .subnet = range->text,
                                    .priority = Priority(address, adapter->IfType)});
    }
  }
  // Insertion sort: stable, and the list is a handful of entries.
  for (std::size_t i = 1; i < result.size(); ++i) {
    for (std::size_t j = i; j > 0 && SortsBefore(result[j], result[j - 1]); --j) std::swap(result[j], result[j - 1]);
  }
  for (LanInterface& lan : result) lan.priority = 0;
  return result;
}

bool IsOnLocalLan(const std::vector<LanInterface>& interfaces, std::string_view subnet, std::string_view ip) {
  for (const LanInterface& lan : interfaces) {
    if (!subnet.empty() && ((!lan.subnet.empty() && SameSubnet(lan.subnet, subnet)) || IpInSubnet(lan.ip, subnet))) {
      return true;
    }
    if (!ip.empty() && !lan.subnet.empty() && IpInSubnet(ip, lan.subnet)) return true;
  }
  return false;
}

void WriteLanInterfaceJson(JsonRef object, const LanInterface& lan) {
  SetJsonStringMember(object, "mac", lan.mac);
  SetJsonStringMember(object, "ip", lan.ip);
  SetJsonStringMember(object, "broadcast", lan.broadcast);
  SetJsonStringMember(object, "subnet", lan.subnet);
}

void LanInterfacesJson(JsonRef array, const std::vector<LanInterface>& interfaces) {
  for (const LanInterface& lan : interfaces) WriteLanInterfaceJson(AppendJsonObject(array), lan);
}

std::optional<LanInterface> ReadLanInterfaceJson(JsonRef entry) {
  if (!IsJsonObject(entry)) return std::nullopt;
  const auto mac = NormalizeMacAddress(ReadJsonStringMember(entry, "mac", ""));
  const std::string ip = ReadJsonStringMember(entry, "ip", "");
  const std::string broadcast = ReadJsonStringMember(entry, "broadcast", "");
  if (!mac || !ParseCanonicalIpv4(ip) || !IsUsableBroadcast(broadcast)) return std::nullopt;
  return LanInterface{.mac = *mac, .ip = ip, .broadcast = broadcast, .subnet = ReadJsonStringMember(entry, "subnet", "")};
}

}  // namespace brindle
