// The address rules of Wake-on-LAN: subnets against Python's ipaddress on seeded addresses, and
// the MAC, IPv4, broadcast and adapter-name cases as tables.
#include "network/wol/lan_address.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

TEST(LanAddress, SubnetsAgreeWithPythonIpaddress) {
  std::mt19937 random(24);
  test::ScopedTempDir temp;
  std::ostringstream inputs;
  std::vector<std::pair<std::uint32_t, int>> cases;
  for (int i = 0; i < 300; ++i) {
    const std::uint32_t address = random();
    const int length = 1 + static_cast<int>(random() % 30);
    cases.emplace_back(address, length);
    inputs << FormatIpv4(address) << "/" << length << "\n";
  }
  std::ofstream(temp.path() / "in.txt") << inputs.str();
  const std::string script =
      "import ipaddress,sys\n"
      "for line in open(sys.argv[1]):\n"
      "  n = ipaddress.ip_interface(line.strip()).network\n"
      "  print(n.network_address, n.broadcast_address, n.prefixlen)\n";
  std::ofstream(temp.path() / "oracle.py") << script;
  std::istringstream oracle(
      CommandOutput("python3 " + (temp.path() / "oracle.py").string() + " " + (temp.path() / "in.txt").string()));
  for (const auto& [address, length] : cases) {
    std::string network, broadcast;
    int prefix = 0;
    ASSERT_TRUE(oracle >> network >> broadcast >> prefix);
    SCOPED_TRACE(FormatIpv4(address) + "/" + std::to_string(length));
    const auto range = SubnetFromPrefix(address, length);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->text, network + "/" + std::to_string(prefix));
    EXPECT_EQ(FormatIpv4(range->broadcast), broadcast);
    const auto parsed = ParseSubnet(FormatIpv4(address) + "/" + std::to_string(length));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(FormatIpv4(parsed->network), network) << "host bits are masked off";
    EXPECT_TRUE(IpInSubnet(FormatIpv4(address), range->text));
    EXPECT_TRUE(SameSubnet(range->text, FormatIpv4(address) + "/" + std::to_string(length)));
  }
}

TEST(LanAddress, MacAddresses) {
  const struct {
    const char* text;
    const char* normal;  // null: refused
  } cases[] = {
      {"aa:bb:cc:dd:ee:ff", "AA:BB:CC:DD:EE:FF"}, {"AA:bb:0c:00:11:22", "AA:BB:0C:00:11:22"},
      {"aa-bb-cc-dd-ee-ff", nullptr},             {"00:00:00:00:00:00", nullptr},
      {"ff:ff:ff:ff:ff:FF", nullptr},             {"aa:bb:cc:dd:ee", nullptr},
      {"aa:bb:cc:dd:ee:ff:", nullptr},            {" aa:bb:cc:dd:ee:f", nullptr},
      {"aa:bb:cc:dd:ee:fg", nullptr},             {"aabb:ccdd:eeff:", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto normal = NormalizeMacAddress(c.text);
    ASSERT_EQ(normal.has_value(), c.normal != nullptr);
    if (c.normal) {
      EXPECT_EQ(*normal, c.normal);
    }
  }
}

TEST(LanAddress, CanonicalIpv4AndBroadcasts) {
  const struct {
    const char* text;
    bool canonical;
    bool usableBroadcast;
  } cases[] = {
      {"192.168.1.255", true, true}, {"192.168.001.010", false, false}, {"0.0.0.0", true, false},
      {"127.0.0.1", true, false},    {"127.255.255.255", true, false},  {"255.255.255.255", true, true},
      {"1.2.3", false, false},       {"1.2.3.4 ", false, false},        {"256.1.1.1", false, false},
      {"", false, false},            {"0x7f.0.0.1", false, false},      {"10.0.0.1.", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseCanonicalIpv4(c.text).has_value(), c.canonical);
    EXPECT_EQ(IsUsableBroadcast(c.text), c.usableBroadcast);
  }
  EXPECT_EQ(*ParseCanonicalIpv4("10.1.2.3"), 0x0A010203u) << "host byte order";
}

TEST(LanAddress, RangesAndPrefixLimits) {
  const struct {
    const char* ip;
    bool privateLan;
    bool nonLan;
  } ranges[] = {
      {"10.9.9.9", true, false},     {"172.16.0.1", true, false},     {"172.31.255.255", true, false},
      {"172.32.0.1", false, false},  {"192.168.50.7", true, false},   {"192.169.0.1", false, false},
      {"0.1.2.3", false, true},      {"127.0.0.5", false, true},      {"169.254.3.3", false, true},
      {"100.64.0.1", false, true},   {"100.127.255.254", false, true}, {"100.128.0.1", false, false},
      {"198.18.0.1", false, true},   {"198.19.255.1", false, true},   {"198.20.0.1", false, false},
  };
  for (const auto& c : ranges) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(IsPrivateIpv4(*ParseCanonicalIpv4(c.ip)), c.privateLan);
    EXPECT_EQ(IsNonLanIpv4(*ParseCanonicalIpv4(c.ip)), c.nonLan);
  }
  const std::uint32_t address = *ParseCanonicalIpv4("192.168.1.20");
  for (int length : {0, 31, 32, 33}) EXPECT_FALSE(SubnetFromPrefix(address, length)) << length;
  for (const char* subnet : {"/24", "192.168.1.0/", "192.168.1.0", "192.168.1.0/31", "192.168.1.0/0",
                             "192.168.1.0/2a", "192.168.01.0/24", "192.168.1.0/-1"}) {
    EXPECT_FALSE(ParseSubnet(subnet)) << subnet;
  }
  EXPECT_EQ(ParseSubnet("192.168.1.255/024")->length, 24);
  EXPECT_FALSE(IpInSubnet("192.168.2.1", "192.168.1.0/24"));
  EXPECT_FALSE(SameSubnet("192.168.1.0/24", "192.168.1.0/25"));
}

TEST(LanAddress, VirtualAdapterNamesAndAllowedBroadcasts) {
  for (const char* name : {"Tailscale", "Wintun Userspace Tunnel", "WireGuard Tunnel", "ZeroTier One Virtual Port",
                           "TAP-Windows Adapter V9", "VirtualBox Host-Only Ethernet Adapter", "VMware Network Adapter",
                           "Hyper-V Virtual Ethernet Adapter", "vEthernet (WSL)", "Software Loopback Interface 1",
                           "Teredo Tunneling Pseudo-Interface", "isatap.{1234}", "Microsoft 6to4 Adapter",
                           "Bluetooth Device (Personal Area Network)"}) {
    EXPECT_TRUE(IsVirtualAdapterName(name)) << name;
  }
  for (const char* name : {"Ethernet", "Wi-Fi", "Intel(R) Ethernet Connection I219-V", "eth0", "docker0", "veth12"}) {
    EXPECT_FALSE(IsVirtualAdapterName(name)) << name;
  }
  const std::vector<LanInterface> local = {{.broadcast = "192.168.1.255"}, {.broadcast = "10.20.30.255"}};
  EXPECT_TRUE(IsAllowedBroadcast("192.168.1.255", local));
  EXPECT_TRUE(IsAllowedBroadcast("10.20.30.255", local));
  EXPECT_TRUE(IsAllowedBroadcast("255.255.255.255", {}));
  EXPECT_FALSE(IsAllowedBroadcast("10.9.9.255", local));
  EXPECT_FALSE(IsAllowedBroadcast("127.0.0.255", {{.broadcast = "127.0.0.255"}}));
}

TEST(LanAddress, FormatsMacAndIpv4) {
  EXPECT_EQ(FormatMacAddress({0x0a, 0xbb, 0x00, 0x01, 0xfe, 0x10}), "0A:BB:00:01:FE:10");
  EXPECT_EQ(FormatIpv4(0xC0A80001u), "192.168.0.1");
}

}  // namespace
}  // namespace brindle
