// Waking devices in a network of the test's own (tests/network/tailnet_world.h): magic packets
// as tshark's Wake-on-LAN dissector reads them on the LANs, the wake decision with each of its
// codes, and relayed wakes as the HTTPS peer saw them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "network/wol/magic_packet.h"
#include "network/wol/wake_device.h"
#include "network/wol/wake_relay.h"
#include "tests/network/tailnet_world.h"
#include "tests/rtc/command_output.h"

namespace brindle {
namespace {

using Clock = std::chrono::steady_clock;
using test::PeerName;

constexpr char kMac[] = "AA:BB:CC:DD:EE:FF";

struct CapturedPacket {
  double time = 0;
  std::string destination, port, udpLength, sync;
  int macCount = 0;
  bool allMacsMatch = true;
};

// tshark on both LAN links of the "lan" namespace for a few seconds.
class WolCapture {
 public:
  WolCapture(const test::TailnetWorldInside& world, int seconds) : world_(world) {
    static int count = 0;
    file_ = world.temp / ("wol" + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".pcapng");
    std::istringstream links(world.lanLinks);
    // The filter comes first: it is then the one of every interface named after it.
    std::vector<std::string> args = {"ip", "netns", "exec", world.lanNamespace, "tshark", "-q", "-f", "udp port 9"};
    for (std::string link; links >> link;) args.insert(args.end(), {"-i", link});
    args.insert(args.end(), {"-a", "duration:" + std::to_string(seconds), "-w", file_.string()});
    pid_ = ::fork();
    if (pid_ == 0) {
      std::freopen("/dev/null", "w", stderr);
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && !(std::filesystem::exists(file_) && std::filesystem::file_size(file_) > 0)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // The capture filter is in place.
  }
  ~WolCapture() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::vector<CapturedPacket> Finish() {
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    std::istringstream lines(CommandOutput(
        "(tshark -r " + file_.string() +
        " -T fields -E separator=/t -E occurrence=a -E aggregator=, -e frame.time_epoch -e ip.dst -e udp.dstport"
        " -e udp.length -e wol.sync -e wol.mac 2>/dev/null)"));
    std::vector<CapturedPacket> packets;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      CapturedPacket packet;
      std::string time, macs;
      std::getline(fields, time, '\t');
      std::getline(fields, packet.destination, '\t');
      std::getline(fields, packet.port, '\t');
      std::getline(fields, packet.udpLength, '\t');
      std::getline(fields, packet.sync, '\t');
      std::getline(fields, macs, '\t');
      packet.time = std::atof(time.c_str());
      std::istringstream macList(macs);
      for (std::string mac; std::getline(macList, mac, ',');) {
        ++packet.macCount;
        packet.allMacsMatch = packet.allMacsMatch && mac == "aa:bb:cc:dd:ee:ff";
      }
      packets.push_back(packet);
    }
    std::stable_sort(packets.begin(), packets.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    return packets;
  }

 private:
  const test::TailnetWorldInside& world_;
  std::filesystem::path file_;
  pid_t pid_ = -1;
};

std::vector<std::string> Destinations(const std::vector<CapturedPacket>& packets) {
  std::vector<std::string> destinations;
  for (const auto& packet : packets) {
    destinations.push_back(packet.destination);
    EXPECT_EQ(packet.port, "9");
    EXPECT_EQ(packet.udpLength, "110") << "102 bytes of payload";
    EXPECT_EQ(packet.sync, "ffffffffffff");
    EXPECT_EQ(packet.macCount, 16);
    EXPECT_TRUE(packet.allMacsMatch);
  }
  return destinations;
}

bool Quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(WakeInside, MagicPacketsGoToEveryLanThenTheLimitedBroadcast) {
  SKIP_OUTSIDE_THE_WORLD();
  const test::TailnetWorldInside world;
  std::string message;
  int code = 0;
  ASSERT_TRUE(Quiet("ip route replace default via 192.168.1.2 dev " + world.clientLan));
  {
    WolCapture capture(world, 3);
    EXPECT_TRUE(SendMagicPacket("aa:bb:cc:dd:ee:ff", "", message, code)) << message;
    EXPECT_EQ(Destinations(capture.Finish()),
              (std::vector<std::string>{"192.168.1.255", "10.20.30.255", "255.255.255.255"}));
  }
  ASSERT_TRUE(Quiet("ip route del default"));
  {
    WolCapture capture(world, 3);
    EXPECT_TRUE(SendMagicPacket("aa:bb:cc:dd:ee:ff", "", message, code))
        << "the limited broadcast fails without a default route, the LAN broadcasts went out";
    EXPECT_FALSE(SendMagicPacket("aa:bb:cc:dd:ee:ff", "10.9.9.255", message, code));
    EXPECT_EQ(code, 400);
    EXPECT_EQ(message, "Broadcast address must match a local LAN broadcast address or 255.255.255.255.");
    EXPECT_FALSE(SendMagicPacket("aa-bb-cc-dd-ee-ff", "", message, code));
    EXPECT_EQ(code, 400);
    EXPECT_EQ(message, "Invalid MAC address. Expected XX:XX:XX:XX:XX:XX.");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(SendMagicPacket("aa:bb:cc:dd:ee:ff", "10.20.30.255", message, code));
    EXPECT_EQ(Destinations(capture.Finish()),
              (std::vector<std::string>{"192.168.1.255", "10.20.30.255", "10.20.30.255"}))
        << "nothing for the refused requests; a given broadcast alone";
  }
}

LanInterface Candidate(const char* mac, const char* ip, const char* broadcast, const char* subnet) {
  return LanInterface{.mac = mac, .ip = ip, .broadcast = broadcast, .subnet = subnet};
}

// A peer host whose LAN is `subnet` (its address .4 there), or one without subnet on 192.168.50.0/24.
TailnetPeer Relay(const std::string& label, const std::string& name, const std::string& subnet, bool live = true) {
  TailnetPeer peer;
  peer.key = label;
  peer.name = name;
  peer.dns = PeerName(label);
  peer.live = live;
  const std::string base = subnet.empty() ? "192.168.50.0" : subnet.substr(0, subnet.find('/'));
  const std::string prefix = base.substr(0, base.rfind('.') + 1);
  peer.lan = {LanInterface{.mac = "02:00:00:00:01:01", .ip = prefix + "4", .broadcast = prefix + "255", .subnet = subnet}};
  return peer;
}

TEST(WakeInside, DecisionTable) {
  SKIP_OUTSIDE_THE_WORLD();
  const test::TailnetWorldInside world;
  world.server.ClearLog();
  world.server.SetPlan(R"({"hosts": {
      "relay-a.tail1234.ts.net": {"/api/wake": {"status": 503, "body": "{\"error\":\"relay-a is busy\"}"}},
      "relay-b.tail1234.ts.net": {"/api/wake": {"body": "{\"ok\":true,\"via\":\"Relay B\"}"}},
      "beta.tail1234.ts.net": {"/api/wake": {"body": "{\"ok\":true}"}}}})");
  const LanInterface remote = Candidate(kMac, "192.168.50.9", "192.168.50.255", "192.168.50.0/24");
  const LanInterface local = Candidate(kMac, "192.168.1.77", "192.168.1.255", "192.168.1.0/24");
  const LanInterface unplaced = Candidate(kMac, "", "192.168.1.255", "");
  const std::string notOnLan =
      "Not on 192.168.50.0/24 and no online Brindle peer on that LAN is available to relay Wake-on-LAN.";
  const struct {
    const char* what;
    std::vector<LanInterface> candidates;
    std::string broadcast;
    std::vector<TailnetPeer> peers;
    std::string ownName;
    int code;
    std::string message, via;
    bool relayed;
  } cases[] = {
      {"no candidates", {}, "", {}, "Desk", 404, "No cached LAN interfaces available for Wake-on-LAN.", "", false},
      {"bad broadcast", {remote}, "1.2.3", {}, "Desk", 400, "Invalid broadcast IPv4 address.", "", false},
      {"nobody on that LAN",
       {remote},
       "",
       {Relay("relay-b", "Relay B", "192.168.99.0/24"), Relay("beta", "Beta", "192.168.50.0/24", false)},
       "Desk", 409, notOnLan, "", false},
      {"the last relay failure", {remote}, "", {Relay("relay-a", "Relay A", "192.168.50.0/24")}, "Desk", 502,
       "relay-a is busy", "", false},
      {"a relay after a failure",
       {remote},
       "",
       {Relay("relay-a", "Relay A", "192.168.50.0/24"), Relay("relay-b", "Relay B", "192.168.50.0/24")},
       "Desk", 200, "", "Relay B", true},
      {"a relay that names nobody", {remote}, "", {Relay("beta", "Beta", "")}, "Desk", 200, "", "Beta", true},
      {"on our LAN", {remote, local}, "", {Relay("relay-b", "Relay B", "192.168.50.0/24")}, "Desk", 200, "", "Desk",
       false},
      {"unplaced entry, no name", {unplaced}, "", {}, "", 200, "", "This PC", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WakeResult result = WakeDevice(c.candidates, c.broadcast, c.peers, c.ownName);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.ok, c.code == 200);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.via, c.via);
    EXPECT_EQ(result.relayed, c.relayed);
    if (result.ok) {
      EXPECT_EQ(result.mac, kMac);
    }
  }
  const auto requests = world.server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].host, PeerName("relay-a"));
  EXPECT_EQ(requests[0].body, R"({"mac":"AA:BB:CC:DD:EE:FF","broadcast":"192.168.50.255"})");
  EXPECT_EQ(requests[0].Header("origin"), "https://relay-a.tail1234.ts.net:7443");
  EXPECT_EQ(requests.size(), 4u) << "relay-a twice, relay-b and beta once: peers off the LAN or asleep are not asked";
}

TEST(WakeInside, RelayRequestsAndAnswers) {
  SKIP_OUTSIDE_THE_WORLD();
  const test::TailnetWorldInside world;
  world.server.ClearLog();
  world.server.SetPlan(R"({"hosts": {
      "relay-a.tail1234.ts.net": {"/api/wake": {"status": 503, "body": "{}"}},
      "relay-b.tail1234.ts.net": {"/api/wake": {"body": "[1,2]"}},
      "silent.tail1234.ts.net": {"/api/wake": {"silent": true}}}})");
  std::string via = "unchanged", message;
  EXPECT_FALSE(RelayWake("a b", kMac, "", via, message));
  EXPECT_EQ(message, "Invalid relay host name.");
  EXPECT_TRUE(world.server.Requests().empty());

  EXPECT_TRUE(RelayWake(PeerName("relay-b"), kMac, "", via, message));
  EXPECT_EQ(via, "") << "an answer that is no object names nobody";
  EXPECT_FALSE(RelayWake(PeerName("relay-a"), kMac, "192.168.50.255", via, message));
  EXPECT_EQ(message, "Relay peer returned HTTP 503.");
  const auto started = Clock::now();
  EXPECT_FALSE(RelayWake(PeerName("silent"), kMac, "", via, message));
  EXPECT_EQ(message, "Relay peer did not respond.");
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(6500)) << "bounded by the 5 s receive time-out";
  EXPECT_FALSE(RelayWake(test::kUnknownCaPeer, kMac, "", via, message));
  EXPECT_EQ(message, "Relay peer did not respond.");

  const auto requests = world.server.Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/wake");
  EXPECT_EQ(requests[0].body, R"({"mac":"AA:BB:CC:DD:EE:FF"})");
  EXPECT_EQ(requests[0].Header("origin"), "https://relay-b.tail1234.ts.net:7443");
  EXPECT_EQ(requests[0].Header("content-type"), "application/json");
  EXPECT_EQ(requests[0].Header("user-agent"), "Brindle");
  EXPECT_EQ(requests[1].body, R"({"mac":"AA:BB:CC:DD:EE:FF","broadcast":"192.168.50.255"})");
}

TEST(WakeNetwork, InATailnetOfItsOwn) {
  test::TailnetWorld world;
  ASSERT_TRUE(world.ok());
  EXPECT_TRUE(world.RunInside("WakeInside.*"));
}

}  // namespace
}  // namespace brindle
