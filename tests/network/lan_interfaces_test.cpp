// This machine's LAN interfaces: every filter, the order and the duplicates on adapter fixture
// rows, then the real Linux interfaces of a namespace (a veth pair and a tun device) against what
// "ip -j addr" and "ip -j link" report there.
#include "network/wol/lan_interfaces.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/json_parser.h"
#include "foundation/json_writer.h"
#include "network/wol/lan_address.h"
#include "tests/network/adapter_fixture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/namespace_rerun.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

using test::FixtureAdapter;

// Checks ListLanInterfaces first on hand-written adapter rows and then on live devices, with
// IsOnLocalLan tested on plain values in between. The live part takes two processes:
// RealInterfacesOfANamespace builds the devices and starts this program again inside the
// namespace, where WritesTheList saves its list to the path in LAN_LIST_OUT. The outer test then
// compares that file with a Python script's view of the same devices.
constexpr int kEthernet = 6;
constexpr int kWifi = 71;
constexpr int kOther = 1;
constexpr int kLoopback = 24;
constexpr int kTunnel = 131;

// Puts every field of an entry on one line in list order, so one string comparison covers content,
// order and count; a missed duplicate shows up as a repeated line.
std::string Describe(const std::vector<LanInterface>& list) {
  std::string text;
  for (const auto& lan : list) text += lan.name + " " + lan.mac + " " + lan.ip + " " + lan.broadcast + " " + lan.subnet + "\n";
  return text;
}

TEST(ListLanInterfaces, FiltersOrdersAndDeduplicatesFixtureAdapters) {
  test::ScopedMachineRoot machine;
  // Rows 1 to 9 must all vanish. From row 2 on their addresses are private /24s that would pass,
  // so the cause lies in the adapter itself. The 03 in row 5 has the lowest bit of the first byte
  // set, which marks a group address; row 7 shows its virtual switch in the name, row 8 in the
  // description.
  test::WriteAdapterFixture(
      machine.path(),
      {
          {1, kLoopback, true, false, "-", "127.0.0.1/8", "Loopback Pseudo-Interface 1", "02:00:00:00:00:01"},
          {2, kTunnel, true, false, "-", "10.5.0.2/24", "Tunnel", "02:00:00:00:00:02"},
          {3, kEthernet, false, true, "-", "10.6.0.2/24", "Ethernet down", "02:00:00:00:00:03"},
          {4, kEthernet, true, true, "-", "10.7.0.2/24", "No MAC", "-"},
          {5, kEthernet, true, true, "-", "10.8.0.2/24", "Group bit", "03:00:00:00:00:05"},
          {6, kEthernet, true, true, "-", "10.9.0.2/24", "All ones", "ff:ff:ff:ff:ff:ff"},
          {7, kEthernet, true, true, "-", "10.10.0.2/24", "vEthernet (Default Switch)", "02:00:00:00:00:07"},
          {8, kEthernet, true, true, "-", "10.11.0.2/24", "Ethernet 3", "02:00:00:00:00:08", "Hyper-V Virtual Ethernet Adapter"},
          {9, kEthernet, true, true, "-", "10.12.0.2/24", "Eight bytes", "02:00:00:00:00:00:00:09"},
          // Kept: addresses outside the LAN ranges and /31, /32 are dropped, duplicates once.
          {10, kWifi, true, true, "-", "192.168.1.20/24,169.254.1.1/16,100.100.1.1/10,192.168.1.20/24,fe80::1/64",
           "Wi-Fi", "aa:bb:cc:00:00:10"},
          {11, kEthernet, true, true, "-", "10.0.0.9/31,10.0.1.9/32,10.0.2.9/30", "Ethernet", "aa:bb:cc:00:00:11"},
          {12, kOther, true, true, "-", "10.1.0.9/24", "Cellular", "aa:bb:cc:00:00:12"},
          {13, kEthernet, true, true, "-", "203.0.113.9/24", "Ethernet 2", "aa:bb:cc:00:00:13"},
          {14, kEthernet, true, true, "-", "192.168.1.30/24,192.168.1.4/24", "Ethernet", "aa:bb:cc:00:00:14"},
      });
  // Priority: private Ethernet/Wi-Fi (0), public Ethernet (1), private other (2); then name,
  // then ip, both byte-wise.
  EXPECT_EQ(Describe(ListLanInterfaces()),
            "Ethernet AA:BB:CC:00:00:11 10.0.2.9 10.0.2.11 10.0.2.8/30\n"
            "Ethernet AA:BB:CC:00:00:14 192.168.1.30 192.168.1.255 192.168.1.0/24\n"
            "Ethernet AA:BB:CC:00:00:14 192.168.1.4 192.168.1.255 192.168.1.0/24\n"
            "Wi-Fi AA:BB:CC:00:00:10 192.168.1.20 192.168.1.255 192.168.1.0/24\n"
            "Ethernet 2 AA:BB:CC:00:00:13 203.0.113.9 203.0.113.255 203.0.113.0/24\n"
            "Cellular AA:BB:CC:00:00:12 10.1.0.9 10.1.0.255 10.1.0.0/24\n");

  // The same root now reports an error instead of rows; the list must come back empty and not
  // repeat the rows read before.
  test::WriteAdapterFixture(machine.path(), {}, "!error 8\n");
  EXPECT_TRUE(ListLanInterfaces().empty());
}

TEST(IsOnLocalLan, SubnetsAndAddresses) {
  const std::vector<LanInterface> local = {{.ip = "192.168.1.20", .subnet = "192.168.1.0/24"},
                                           {.ip = "10.0.0.5", .subnet = ""}};
  const struct {
    const char* subnet;
    const char* ip;
    bool local;
  } cases[] = {
      {"192.168.1.0/24", "", true},    {"192.168.1.0/25", "", true},  // our address lies in it
      {"192.168.0.0/16", "", true},    {"192.168.2.0/24", "", false},
      {"", "192.168.1.77", true},      {"", "192.168.2.77", false},
      {"10.0.0.0/8", "", true},        {"", "10.0.0.6", false},  // no subnet known for 10.0.0.5
      {"", "", false},                 {"192.168.50.0/24", "192.168.1.9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.subnet) + " " + c.ip);
    EXPECT_EQ(IsOnLocalLan(local, c.subnet, c.ip), c.local);
  }
}

// Inside the namespace: the list as JSON, for the outer test to compare.
TEST(ListLanInterfacesInside, WritesTheList) {
  if (!test::InsideNamespaceRun()) GTEST_SKIP() << "runs inside the namespace of RealInterfacesOfANamespace";
  JsonValue list = MakeJsonArray();
  for (const auto& lan : ListLanInterfaces()) {
    JsonRef entry = AppendJsonObject(list);
    // The members go in the same order as the keys in the script's dictionaries, since the outer
    // test compares text and not parsed values.
    SetJsonStringMember(entry, "name", lan.name);
    SetJsonStringMember(entry, "mac", lan.mac);
    SetJsonStringMember(entry, "ip", lan.ip);
    SetJsonStringMember(entry, "broadcast", lan.broadcast);
    SetJsonStringMember(entry, "subnet", lan.subnet);
  }
  // The temporary stream closes at the end of this statement, which completes the file before the
  // outer test reads it.
  std::ofstream(test::RunVariable("LAN_LIST_OUT")) << SerializeJson(list, false);
}

TEST(ListLanInterfaces, RealInterfacesOfANamespace) {
  test::NetworkNamespace ns("lanif");
  test::NetworkNamespace other("lanpr");
  ASSERT_TRUE(ns.ok() && other.ok());
  const std::string a = test::LinkName("la"), b = test::LinkName("lb");
  ASSERT_TRUE(test::AddVethPair({&ns, a, {"192.168.77.10/24", "192.168.78.10/30"}}, {&other, b, {"192.168.77.2/24"}}));
  // The tun device is up and has a private /24, so neither its state nor its address explains its
  // absence from the list.
  ASSERT_TRUE(ns.Run("ip tuntap add dev tunw mode tun") && ns.Run("ip addr add 10.44.0.1/24 dev tunw") &&
              ns.Run("ip link set tunw up"));
  test::ScopedTempDir temp;
  const auto out = temp.path() / "list.json";
  ASSERT_EQ(test::RunThisProgramInside(ns, "ListLanInterfacesInside.*", {"LAN_LIST_OUT=" + out.string()}, 60000), 0);
  std::ifstream file(out);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

  // The oracle: every IPv4 address of an up link with a link-layer address, from iproute2.
  const std::string script =
      "import json,subprocess,sys,ipaddress\n"
      "links={l['ifname']:l for l in json.loads(subprocess.check_output(['ip','-j','link']))}\n"
      "out=[]\n"
      "for i in json.loads(subprocess.check_output(['ip','-j','addr'])):\n"
      "  l=links[i['ifname']]\n"
      "  if l.get('link_type')!='ether' or 'UP' not in l['flags']: continue\n"
      "  for a in i['addr_info']:\n"
      "    if a['family']!='inet' or a['prefixlen']>30: continue\n"
      "    n=ipaddress.ip_interface(a['local']+'/'+str(a['prefixlen'])).network\n"
      "    out.append({'name':i['ifname'],'mac':l['address'].upper(),'ip':a['local'],"
      "'broadcast':str(n.broadcast_address),'subnet':str(n)})\n"
      "out.sort(key=lambda e:(e['name'],e['ip']))\n"
      "print(json.dumps(out,separators=(',',':')))\n";
  std::ofstream(temp.path() / "oracle.py") << script;
  const std::string expected = CommandOutput(ns.Exec() + "python3 " + (temp.path() / "oracle.py").string());
  // Python's print ends its output with a newline, which the saved list lacks.
  EXPECT_EQ(text + "\n", expected);
  // Two empty lists would also be equal, so one known address has to be present.
  EXPECT_NE(text.find("192.168.77.10"), std::string::npos);
  EXPECT_EQ(text.find("10.44.0.1"), std::string::npos) << "a tun device is no LAN";
}

}  // namespace
}  // namespace brindle
