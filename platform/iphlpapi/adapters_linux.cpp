// The Linux interfaces as adapter records: getifaddrs for names, flags, hardware and IP
// addresses; sysfs for the link type, the wireless side, the bus device and the MTU; the IPv4
// routing table for each device's default gateway.
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/iphlpapi/adapter_records.h"

namespace brindle::platform::iphlpapi {
namespace {

bool PathExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

long ReadSysfsNumber(const std::string& name, const char* attribute, long fallback) {
  std::ifstream file("/sys/class/net/" + name + "/" + attribute);
  long value = fallback;
  // A failed parse can store 0 in value, so the fallback has to be returned explicitly.
  if (!(file >> value)) return fallback;
  return value;
}

// Windows interface types (ipifcons.h); iphlpapi.h cannot be included beside the Linux headers.
constexpr DWORD kIfTypeOther = 1;
constexpr DWORD kIfTypeEthernet = 6;
constexpr DWORD kIfTypeLoopback = 24;
constexpr DWORD kIfTypeWifi = 71;
constexpr DWORD kIfTypeTunnel = 131;

// The loopback flag decides before sysfs is read. An unreadable type comes back as -1, matches no
// case and ends as kIfTypeOther.
DWORD IfTypeOf(const std::string& name, unsigned flags) {
  if (flags & IFF_LOOPBACK) return kIfTypeLoopback;
  const std::string base = "/sys/class/net/" + name;
  switch (ReadSysfsNumber(name, "type", -1)) {
    case ARPHRD_ETHER:
      // Wi-Fi devices report Ethernet framing too, so these directories are what tells them from
      // wired ones.
      if (PathExists(base + "/wireless") || PathExists(base + "/phy80211")) return kIfTypeWifi;
      return kIfTypeEthernet;
    case ARPHRD_LOOPBACK:
      return kIfTypeLoopback;
    case ARPHRD_NONE:  // tun devices (WireGuard, Tailscale, OpenVPN).
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
      return kIfTypeTunnel;
    default:
      return kIfTypeOther;
  }
}

std::uint8_t PrefixLength(const sockaddr* mask, int family) {
  if (mask == nullptr) return 0;
  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;
  if (family == AF_INET) {
    bytes = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    count = 4;
  } else {
    bytes = reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr.s6_addr;
    count = 16;
  }
  int bits = 0;
  for (std::size_t i = 0; i < count; ++i) bits += __builtin_popcount(bytes[i]);
  return static_cast<std::uint8_t>(bits);
}

// Default routes of /proc/net/route: device name -> gateway (network order bytes).
std::map<std::string, std::uint32_t> DefaultGateways() {
  std::map<std::string, std::uint32_t> gateways;
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // Column titles.
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string device, destination, gateway, flags;
    if (!(fields >> device >> destination >> gateway >> flags)) continue;
    const unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
    // The flags are hexadecimal: 0003 has bit 0x2 set and passes, while 0001, a route without a
    // gateway, is skipped.
    if (destination != "00000000" || !(flagBits & 0x2) /* RTF_GATEWAY */) continue;
    // The kernel prints the address as a host-order number of the network-order bytes.
    const std::uint32_t value = static_cast<std::uint32_t>(std::strtoul(gateway.c_str(), nullptr, 16));
    // emplace keeps the first default route listed for a device and ignores later ones. On a
    // little-endian machine 0101A8C0 parses to a number whose bytes in memory are C0 A8 01 01,
    // that is 192.168.1.1.
    gateways.emplace(device, value);
  }
  return gateways;
}

}  // namespace

// getifaddrs can yield several entries for one interface, so entries are first merged by name,
// gateways are then joined by the same name, and the result is sorted by index.
AdapterList ReadLinuxAdapters() {
  AdapterList list;
  ifaddrs* head = nullptr;
  if (getifaddrs(&head) != 0) {
    list.error = 8;  // ERROR_NOT_ENOUGH_MEMORY: the documented failure of the query itself.
    return list;
  }
  std::map<std::string, AdapterRecord> byName;
  for (ifaddrs* entry = head; entry != nullptr; entry = entry->ifa_next) {
    AdapterRecord& record = byName[entry->ifa_name];
    // An empty name marks a record that operator[] has just created. The facts about the interface
    // are gathered once, from its first entry; later entries add addresses.
    if (record.name.empty()) {
      record.name = entry->ifa_name;
      record.description = record.name;
      record.index = if_nametoindex(entry->ifa_name);
      record.ifType = IfTypeOf(record.name, entry->ifa_flags);
      // An interface that is switched on but has no link, say with its cable unplugged, has IFF_UP
      // without IFF_RUNNING and counts as down.
      record.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
      record.hardware = PathExists("/sys/class/net/" + record.name + "/device");
      record.mtu = static_cast<std::uint32_t>(ReadSysfsNumber(record.name, "mtu", 0));
    }
    // This check comes after the record is set up, so an interface without an address is still
    // listed.
    if (entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      // sll_addr holds 8 bytes, so a longer hardware length is cut to stay inside it.
      const std::size_t length = std::min<std::size_t>(link->sll_halen, 8);
      record.mac.assign(link->sll_addr, link->sll_addr + length);
      // An all-zero address, as loopback has, is reported as no address.
      if (std::all_of(record.mac.begin(), record.mac.end(), [](std::uint8_t b) { return b == 0; })) record.mac.clear();
    } else if (family == AF_INET || family == AF_INET6) {
      AdapterAddress address;
      address.family = family == AF_INET ? kWindowsAfInet : kWindowsAfInet6;
      if (family == AF_INET) {
        std::memcpy(address.bytes, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, 4);
      } else {
        std::memcpy(address.bytes, reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr.s6_addr, 16);
      }
      address.prefixLength = PrefixLength(entry->ifa_netmask, family);
      record.addresses.push_back(address);
    }
  }
  freeifaddrs(head);

  const auto gateways = DefaultGateways();
  for (auto& [name, record] : byName) {
    const auto gateway = gateways.find(name);
    if (gateway != gateways.end()) {
      record.hasGateway = true;
      std::memcpy(record.gateway, &gateway->second, 4);
    }
    list.adapters.push_back(std::move(record));
  }
  // The map hands the records over in name order; those with equal indexes, such as 0 where
  // if_nametoindex failed, keep that order.
  std::stable_sort(list.adapters.begin(), list.adapters.end(),
                   [](const AdapterRecord& a, const AdapterRecord& b) { return a.index < b.index; });
  return list;
}

}  // namespace brindle::platform::iphlpapi
