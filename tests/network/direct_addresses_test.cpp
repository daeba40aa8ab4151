#include "network/direct_addresses.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/json_parser.h"
#include "tests/network/adapter_fixture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

using test::FixtureAdapter;
using test::WriteAdapterFixture;

constexpr int kEthernet = 6;
constexpr int kWifi = 71;
constexpr int kLoopback = 24;
constexpr int kTunnel = 131;
constexpr int kVirtual = 53;

TEST(DirectAddressKind, Rules) {
  const struct {
    const char* address;
    const char* name;
    unsigned long ifType;
    const char* kind;
  } cases[] = {
      {"100.64.0.1", "Ethernet", kEthernet, "VPN"},
      {"100.127.255.255", "Ethernet", kEthernet, "VPN"},
      {"100.63.0.1", "Ethernet", kEthernet, "Ethernet"},
      {"100.128.0.1", "", kEthernet, "Network"},
      {"192.168.1.20", "Wi-Fi", kWifi, "LAN"},
      {"192.168.1.20", "Tailscale", kWifi, "VPN"},
      {"192.168.1.20", "OpenVPN TAP", kEthernet, "VPN"},
      {"192.168.1.20", "wg0", kEthernet, "VPN"},
      {"192.168.1.20", "utun3", kEthernet, "VPN"},
      {"192.168.1.20", "ZT-home", kEthernet, "VPN"},
      {"192.168.1.20", "ZeroTier One", kEthernet, "VPN"},
      {"192.168.1.20", "WireGuard tunnel", kEthernet, "VPN"},
      {"192.168.1.20", "my-awg", kEthernet, "LAN"},  // "wg" counts only at the start.
      {"192.168.1.20", "x", kTunnel, "VPN"},
      {"10.1.2.3", "Ethernet", kEthernet, "LAN"},
      {"10.1.2.3", "Wi-Fi", kWifi, "LAN"},
      {"10.1.2.3", "vEthernet (WSL)", kVirtual, "Private"},
      {"172.16.0.1", "Ethernet", kEthernet, "LAN"},
      {"172.31.255.1", "Hyper-V", kVirtual, "Private"},
      {"172.15.0.1", "Hyper-V", kVirtual, "Hyper-V"},
      {"172.32.0.1", "", kVirtual, "Network"},
      {"8.8.8.8", "Uplink", kEthernet, "Uplink"},
      {"not-an-address", "Tailscale", kTunnel, "Tailscale"},  // Only parsed addresses get a kind.
      {"1.2.3", "", kEthernet, "Network"},
      {"1.2.3.4.5", "eth", kEthernet, "eth"},
      {"256.1.1.1", "eth", kEthernet, "eth"},
      {"192.168.1.1 ", "eth", kEthernet, "eth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " on " + c.name);
    EXPECT_EQ(DirectAddressKind(c.address, c.name, c.ifType), c.kind);
  }
}

TEST(DirectAddressPriority, Table) {
  const struct {
    const char* label;
    unsigned long ifType;
    bool physical;
    bool gateway;
    int priority;
  } cases[] = {
      {"LAN · 1", kEthernet, true, true, 0},   {"LAN · 1", kWifi, true, false, 1},
      {"LAN · 1", kEthernet, false, true, 2},  {"LAN · 1", kVirtual, false, false, 3},
      {"LAN · 1", kVirtual, true, true, 2},    // Physical counts for Ethernet and Wi-Fi only.
      {"VPN · 1", kTunnel, false, true, 4},    {"VPN · 1", kEthernet, true, true, 4},
      {"Private · 1", kVirtual, false, false, 5}, {"Network · 1", kEthernet, true, true, 6},
      {"Uplink · 1", kEthernet, true, true, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DirectAddressPriority(c.label, c.ifType, c.physical, c.gateway), c.priority);
  }
}

TEST(DirectUrls, Forms) {
  EXPECT_EQ(DirectUrl("192.168.1.20", 7444), "http://192.168.1.20:7444");
  EXPECT_EQ(DirectShareUrl("192.168.1.20", 65535, "abc"), "http://192.168.1.20:65535/?token=abc");
}

class DirectAddressesOnFixture : public ::testing::Test {
 protected:
  void Write(const std::vector<FixtureAdapter>& adapters, const std::string& extra = "") {
    WriteAdapterFixture(machine_.path(), adapters, extra);
  }
  test::ScopedMachineRoot machine_;
};

std::vector<std::string> Labels(const std::vector<DirectAddress>& list) {
  std::vector<std::string> labels;
  for (const auto& entry : list) labels.push_back(entry.interface + "|" + entry.label);
  return labels;
}

TEST_F(DirectAddressesOnFixture, WifiBeforeTailscaleBeforeHyperV) {
  Write({
      {3, kVirtual, true, false, "-", "172.20.0.1/20", "vEthernet (Default Switch)"},
      {7, kVirtual, true, false, "-", "100.101.102.103/32", "Tailscale"},
      {12, kWifi, true, true, "192.168.1.1", "192.168.1.20/24", "Wi-Fi"},
  });
  EXPECT_EQ(Labels(ListDirectAddresses()),
            (std::vector<std::string>{"Wi-Fi|LAN · 192.168.1.20", "Tailscale|VPN · 100.101.102.103",
                                      "vEthernet (Default Switch)|Private · 172.20.0.1"}));
}

TEST_F(DirectAddressesOnFixture, SkipsDownLoopbackUnusableAndRepeatedAddresses) {
  Write({
      {1, kLoopback, true, false, "-", "127.0.0.1/8", "Loopback Pseudo-Interface 1"},
      {2, kEthernet, false, true, "10.0.0.1", "10.0.0.5/24", "Ethernet down"},
      {3, kEthernet, true, true, "10.1.0.1", "169.254.3.4/16,10.1.0.9/24,fe80::1/64,198.18.0.1/15,198.19.2.2/15",
       "Ethernet"},
      {4, kEthernet, true, false, "-", "127.5.5.5/8,10.1.0.9/24,192.168.5.5/24", "Second"},
  });
  const auto list = ListDirectAddresses();
  // 10.1.0.9 stays with the first adapter that has it; its copy on "Second" is dropped.
  EXPECT_EQ(Labels(list), (std::vector<std::string>{"Ethernet|LAN · 10.1.0.9", "Second|LAN · 192.168.5.5"}));
  EXPECT_EQ(list[0].priority, 0);
  EXPECT_EQ(list[1].priority, 3);  // A virtual adapter without a gateway.
}

TEST_F(DirectAddressesOnFixture, EqualPrioritiesSortByInterfaceThenAddress) {
  Write({
      {1, kEthernet, true, true, "192.168.9.1", "192.168.9.30/24,192.168.9.4/24", "b-eth"},
      {2, kEthernet, true, true, "192.168.8.1", "192.168.8.7/24", "a-eth"},
      {3, kEthernet, true, true, "192.168.7.1", "192.168.7.7/24", "B-eth"},  // Byte order: "B" < "a".
  });
  EXPECT_EQ(Labels(ListDirectAddresses()),
            (std::vector<std::string>{"B-eth|LAN · 192.168.7.7", "a-eth|LAN · 192.168.8.7",
                                      "b-eth|LAN · 192.168.9.30", "b-eth|LAN · 192.168.9.4"}));
}

TEST_F(DirectAddressesOnFixture, AdapterWithoutNameUsesItsAddress) {
  Write({{5, kEthernet, true, false, "-", "8.8.4.4/24", ""}});
  const auto list = ListDirectAddresses();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].interface, "8.8.4.4");
  EXPECT_EQ(list[0].label, "Network · 8.8.4.4");
  EXPECT_EQ(list[0].priority, 6);
}

TEST_F(DirectAddressesOnFixture, ManyAdaptersNeedTheSecondBufferSize) {
  std::vector<FixtureAdapter> adapters;
  for (int i = 0; i < 200; ++i) {
    adapters.push_back({i + 1, kEthernet, true, false, "-",
                        "10.9." + std::to_string(i) + ".1/24,10.8." + std::to_string(i) + ".1/24",
                        "adapter with a rather long friendly name number " + std::to_string(1000 + i)});
  }
  Write(adapters);
  EXPECT_EQ(ListDirectAddresses().size(), 400u);
}

TEST_F(DirectAddressesOnFixture, QueryFailureGivesNothing) {
  Write({{1, kEthernet, true, true, "10.0.0.1", "10.0.0.2/24", "eth"}}, "!error 8\n");
  EXPECT_TRUE(ListDirectAddresses().empty());
  EXPECT_EQ(DirectAddressForClient("10.0.0.2:7444", "10.0.0.9"), "");
  Write({});
  EXPECT_TRUE(ListDirectAddresses().empty());
}

TEST_F(DirectAddressesOnFixture, AddressForClient) {
  Write({
      {1, kWifi, true, true, "192.168.1.1", "192.168.1.20/24", "Wi-Fi"},
      {2, kVirtual, true, false, "-", "100.101.102.103/32", "Tailscale"},
      {3, kVirtual, true, false, "-", "172.20.0.1/20,172.21.5.1/24", "vEthernet"},
  });
  const struct {
    const char* host;
    const char* client;
    const char* expected;
  } cases[] = {
      {"192.168.1.20:7444", "10.0.5.9", "192.168.1.20"},
      {"192.168.1.20", "", "192.168.1.20"},
      {"172.21.5.1:7444", "192.168.1.77", "172.21.5.1"},
      {"[172.21.5.1]:7444", "", "172.21.5.1"},
      {"[172.21.5.1", "", "192.168.1.20"},  // No "]": the whole text, bracket included, matches nothing.
      {"[::1]:7444", "", "192.168.1.20"},
      {"myhost.tail1234.ts.net:7443", "172.20.9.9", "172.20.0.1"},
      {"myhost.tail1234.ts.net:7443", "172.21.5.200", "172.21.5.1"},
      {"myhost.tail1234.ts.net:7443", "172.21.9.9", "172.21.5.1"},  // Two octets only: first such entry.
      {"", "100.101.1.1", "100.101.102.103"},
      {"", "10.0.5.9", "192.168.1.20"},
      {"", "not-ip", "192.168.1.20"},
      {"", "", "192.168.1.20"},
      {"10.0.0.1:7444", "", "192.168.1.20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " / " + c.client);
    EXPECT_EQ(DirectAddressForClient(c.host, c.client), c.expected);
  }
}

// The addresses `ip -j addr` reports for interfaces that are up, as an independent view of the
// machine's interfaces.
std::set<std::string> AddressesFromIpCommand(bool& ran) {
  std::set<std::string> addresses;
  const JsonValue root = ParseJson(CommandOutput("{ ip -j addr 2>/dev/null; }"));
  ran = IsJsonArray(root);
  if (!ran) return addresses;
  for (const JsonValue& link : root.get()->elements) {
    const std::string flags = [&] {
      std::string all = ",";
      const JsonRef list = GetJsonMember(link, "flags");
      if (IsJsonArray(list)) {
        for (const JsonValue& f : list->elements) all += ReadJsonString(f, "") + ",";
      }
      return all;
    }();
    if (flags.find(",UP,") == std::string::npos || flags.find(",LOOPBACK,") != std::string::npos) continue;
    if (ReadJsonStringMember(link, "operstate", "") == "DOWN") continue;
    const JsonRef infos = GetJsonMember(link, "addr_info");
    if (!IsJsonArray(infos)) continue;
    for (const JsonValue& info : infos->elements) {
      if (ReadJsonStringMember(info, "family", "") != "inet") continue;
      const std::string local = ReadJsonStringMember(info, "local", "");
      if (local.rfind("127.", 0) == 0 || local.rfind("169.254.", 0) == 0 || local.rfind("198.18.", 0) == 0 ||
          local.rfind("198.19.", 0) == 0) {
        continue;
      }
      addresses.insert(local);
    }
  }
  return addresses;
}

TEST(DirectAddressesOnThisMachine, MatchTheIpCommand) {
  test::ScopedMachineRoot machine;  // No fixture: the real interfaces.
  bool ran = false;
  const std::set<std::string> expected = AddressesFromIpCommand(ran);
  if (!ran) GTEST_SKIP() << "ip -j addr is not available";
  std::set<std::string> listed;
  for (const auto& entry : ListDirectAddresses()) {
    EXPECT_TRUE(listed.insert(entry.address).second) << "listed twice: " << entry.address;
    EXPECT_EQ(entry.label.substr(entry.label.size() - entry.address.size()), entry.address);
  }
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace brindle
