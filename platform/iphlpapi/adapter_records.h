// Plain records between the Windows-facing IP Helper functions and their sources: the Linux
// interfaces or a test's fixture file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/win_types.h"

namespace brindle::platform::iphlpapi {

// Address families as Windows numbers them (Linux's AF_INET6 differs).
constexpr int kWindowsAfInet = 2;
constexpr int kWindowsAfInet6 = 23;

struct AdapterAddress {
  int family = 0;  // kWindowsAfInet or kWindowsAfInet6.
  std::uint8_t bytes[16] = {};
  std::uint8_t prefixLength = 0;
};

struct AdapterRecord {
  std::uint32_t index = 0;
  std::string name;         // UTF-8.
  std::string description;  // UTF-8; the interface name on the real machine.
  DWORD ifType = 1;
  bool up = false;
  bool hardware = false;
  std::vector<std::uint8_t> mac;
  std::uint32_t mtu = 0;
  std::vector<AdapterAddress> addresses;
  bool hasGateway = false;
  std::uint8_t gateway[4] = {};  // IPv4, network order.
};

struct AdapterList {
  ULONG error = 0;  // A fixture may make the query fail with this Windows error.
  std::vector<AdapterRecord> adapters;  // In the system's order (a fixture: its line order).
};

// The fixture file when the machine model holds one, else the Linux interfaces.
AdapterList CurrentAdapters();
// The Linux interfaces (getifaddrs, sysfs, the IPv4 routing table).
AdapterList ReadLinuxAdapters();
// Parses a fixture file's text; see adapter_fixture.cpp for the format.
AdapterList ParseAdapterFixture(const std::string& text);

}  // namespace brindle::platform::iphlpapi
