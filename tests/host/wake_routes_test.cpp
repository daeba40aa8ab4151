// The Wake-on-LAN side of the host API: the status's "lan" and "wakeablePeers", the refusals of
// POST "/api/wake" (none of these cases sends a packet), and GET "/api/peers" with its progressive
// wait, its reply shape and the snapshot that must never shrink.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/json_parser.h"
#include "foundation/json_writer.h"
#include "host/host_status.h"
#include "host/http/http_server.h"
#include "host/peers_route.h"
#include "host/wake_route.h"
#include "tests/host/host_state_fixture.h"
#include "tests/network/adapter_fixture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

using Clock = std::chrono::steady_clock;

// Builds a request as a program on this machine would send it: a loopback remote address, a
// loopback Host header and no forwarding header. The method is POST, so the GET cases overwrite
// it. The path stays "/" because the handlers are called directly and no routing takes place.
HttpRequest Local(std::string body = {}, std::vector<std::pair<std::string, std::string>> query = {}) {
  HttpRequest request;
  request.method = "POST";
  request.path = "/";
  request.remoteAddress = "127.0.0.1";
  request.headers = {{"host", "127.0.0.1:17581"}};
  request.body = std::move(body);
  request.query = std::move(query);
  return request;
}

HttpRequest Tailnet(std::string body) {
  HttpRequest request = Local(std::move(body));
  request.headers = {{"host", "box.tail1234.ts.net:7443"}, {"x-forwarded-for", "100.64.0.9"}};
  return request;
}

// Names are compared exactly, case included. A missing header reads as an empty string, which
// differs from both the "0" and the "1" the cases expect.
std::string Header(const HttpResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

class WakeRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteAdapterFixture(machine_.path(),
                              {{2, 6, true, true, "192.168.1.1", "192.168.1.20/24", "Ethernet", "aa:bb:cc:00:00:01"},
                               {3, 71, true, true, "-", "10.20.30.5/24", "Wi-Fi", "aa:bb:cc:00:00:02"}});
    // The same name and port that Tailnet() puts into its Host header.
    fixture_.tailnetStatus.host = "box.tail1234.ts.net:7443";
  }
  // Writes the settings below this test's own machine root, replacing earlier text. The stream is
  // a temporary, so the file is flushed and closed before the code under test can read it.
  void WriteSettings(const std::string& text) const {
    const auto path = machine_.path() / "C" / "ProgramData" / "Brindle" / "settings.json";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::trunc) << text;
  }

  test::ScopedMachineRoot machine_;
  test::HostStateFixture fixture_;
};

// Five cached devices are set against three live peers. A cached device is listed when it is not
// online and one of its LAN entries lies on a LAN of this host. n5 has no live peer at all and
// still counts as asleep; having no subnet either, it is placed by its broadcast address.
TEST_F(WakeRoutesTest, StatusListsOurLansAndTheSleepingDevicesOnThem) {
  WriteSettings(R"({"wolPeers": {
      "n1": {"name": "zulu", "mac": "02:00:00:00:00:01", "ip": "192.168.1.50", "broadcast": "192.168.1.255",
             "subnet": "192.168.1.0/24", "deviceType": "desktop"},
      "n2": {"name": "awake", "mac": "02:00:00:00:00:02", "ip": "192.168.1.51", "broadcast": "192.168.1.255"},
      "n3": {"name": "mike", "dns": "mike.tail1234.ts.net", "mac": "02:00:00:00:00:03", "lan": [
               {"mac": "02:00:00:00:00:33", "ip": "172.16.9.9", "broadcast": "172.16.9.255", "subnet": "172.16.9.0/24"},
               {"mac": "02:00:00:00:00:03", "ip": "10.20.30.77", "broadcast": "10.20.30.255", "subnet": "10.20.30.0/24"}]},
      "n4": {"name": "alpha", "mac": "02:00:00:00:00:04", "ip": "10.99.0.4", "broadcast": "10.99.0.255",
             "subnet": "10.99.0.0/24"},
      "n5": {"name": "bravo", "mac": "02:00:00:00:00:05", "ip": "10.20.30.8", "broadcast": "10.20.30.255"}}})");
  TailnetPeer awake;
  awake.key = "n2";
  awake.online = true;
  TailnetPeer mike;
  // The live peer's key differs from the cached id "n3", so only the DNS name ties the two
  // together. The lastSeen in mike's expected entry comes from this live peer and shows that the
  // match was made.
  mike.key = "other-id";
  mike.dns = "mike.tail1234.ts.net";
  mike.online = false;
  mike.lastSeen = "2026-12-18T21:00:00Z";
  TailnetPeer zulu;
  zulu.key = "n1";
  zulu.online = false;
  // A year-one timestamp counts as no time at all: zulu's expected entry has no lastSeen member.
  zulu.lastSeen = "0001-01-01T00:00:00Z";
  fixture_.tailnetStatus.peers = {awake, mike, zulu};

  JsonValue status = MakeJsonObject();
  BuildHostStatusJson(fixture_.context, false, status, Local());
  // The fixture's lower-case MAC addresses come out in upper case, and the broadcast and subnet
  // are worked out from the address and its /24 prefix.
  EXPECT_EQ(SerializeJson(GetJsonMember(status, "lan"), false),
            R"([{"mac":"AA:BB:CC:00:00:01","ip":"192.168.1.20","broadcast":"192.168.1.255","subnet":"192.168.1.0/24"},)"
            R"({"mac":"AA:BB:CC:00:00:02","ip":"10.20.30.5","broadcast":"10.20.30.255","subnet":"10.20.30.0/24"}])");
  // Sorted by name; "awake" is online, "alpha" on no LAN of ours; "mike" through its second entry.
  EXPECT_EQ(SerializeJson(GetJsonMember(status, "wakeablePeers"), false),
            R"([{"id":"n5","name":"bravo","mac":"02:00:00:00:00:05","broadcast":"10.20.30.255","subnet":"","deviceType":"laptop"},)"
            R"({"id":"n3","name":"mike","mac":"02:00:00:00:00:03","broadcast":"10.20.30.255","subnet":"10.20.30.0/24",)"
            R"("deviceType":"laptop","lastSeen":"2026-12-18T21:00:00Z"},)"
            R"({"id":"n1","name":"zulu","mac":"02:00:00:00:00:01","broadcast":"192.168.1.255","subnet":"192.168.1.0/24",)"
            R"("deviceType":"desktop"}])");

  JsonValue direct = MakeJsonObject();
  BuildHostStatusJson(fixture_.context, true, direct, Local());
  EXPECT_TRUE(GetJsonMember(direct, "lan"));
  EXPECT_FALSE(GetJsonMember(direct, "wakeablePeers")) << "never on the Direct Network server";

  // The device reply must carry the same "lan" list as the status. Serialized text is compared, so
  // the order of entries and members has to agree too.
  HttpResponse device;
  HttpRequest request = Local();
  HandleDeviceGet(fixture_.context, false, request, device);
  EXPECT_EQ(SerializeJson(GetJsonMember(ParseJsonString(device.body), "lan"), false),
            SerializeJson(GetJsonMember(status, "lan"), false));
}

TEST_F(WakeRoutesTest, WakeRefusalsNeedNoPacket) {
  const struct {
    const char* what;
    HttpRequest request;
    int status;
    std::string error;
  } cases[] = {
      {"not JSON", Local("{"), 400, "Invalid JSON body."},
      {"not an object", Local("[]"), 400, "Invalid JSON body."},
      {"a tailnet caller's peer is ignored", Tailnet(R"({"peer": "Studio"})"), 400,
       "Invalid MAC address. Expected XX:XX:XX:XX:XX:XX."},
      {"bad MAC", Tailnet(R"({"mac": "aa-bb-cc-dd-ee-ff"})"), 400, "Invalid MAC address. Expected XX:XX:XX:XX:XX:XX."},
      {"unknown device", Local(R"({"peer": "Studio"})"), 404, "No cached MAC address found for 'Studio'."},
      {"a broadcast of no LAN of ours", Tailnet(R"({"mac": "aa:bb:cc:dd:ee:ff", "broadcast": "10.9.9.255"})"), 400,
       "Broadcast address must match a local LAN broadcast address or 255.255.255.255."},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    HttpResponse response;
    HandleWakePost(fixture_.context, c.request, response);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(ReadJsonStringMember(ParseJsonString(response.body), "error", ""), c.error);
  }
}

// The refusal depends on a flag given when the route is registered, so this case goes through a
// real server instead of calling the handler. "not json" gets the same 403 as a valid body, where
// HandleWakePost answers 400 in the case above: access is judged before the body is parsed.
TEST(WakeRouteDirect, RefusedWhateverTheBody) {
  test::HostStateFixture fixture;
  HttpServer server;
  AddWakeRoute(server, fixture.context, true);
  // Port 0 lets the system pick a free port, and the URL below is built from the port returned.
  const int port = server.Listen("127.0.0.1", 0);
  // Checked before the thread exists: leaving the test with a joinable std::thread would end the
  // whole program.
  ASSERT_GT(port, 0);
  std::thread serving([&server] { server.Run(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/wake";
  for (const char* body : {"{\"mac\":\"aa:bb:cc:dd:ee:ff\"}", "not json", ""}) {
    SCOPED_TRACE(body);
    // The -w option appends the status code to the body, so one string checks both. The body
    // stands in single quotes for the shell and must not contain one itself. --noproxy keeps a
    // proxy set in the environment out of the way.
    EXPECT_EQ(CommandOutput("curl -s --noproxy '*' -w ' %{http_code}' -H 'Content-Type: application/json' --data '" +
                            std::string(body) + "' " + url),
              "{\"error\":\"Tailnet access required.\"} 403");
  }
  // Stop has to come before join, which waits for Run to return.
  server.Stop();
  serving.join();
}

// Key and DNS name follow from the name: "alpha" gives "alpha-id" and "alpha.tail1234.ts.net". The
// other fields keep their defaults, and ReplyShape relies on those to see alpha reported as
// available.
TailnetPeer Found(const std::string& name) {
  TailnetPeer peer;
  peer.key = name + "-id";
  peer.name = name;
  peer.dns = name + ".tail1234.ts.net";
  return peer;
}

class PeersRouteTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture_.tailnetStatus.host = "box.tail1234.ts.net:7443"; }
  // Calls the handler on the test's own thread, so a progressive wait blocks here. "seen" is the
  // number of entries the reader already has: with one entry in the list, seen=0 is answered at
  // once while seen=1 waits for news.
  HttpResponse Get(std::vector<std::pair<std::string, std::string>> query) {
    HttpRequest request = Local({}, std::move(query));
    request.method = "GET";
    HttpResponse response;
    HandlePeersGet(fixture_.context, *state_, stop_, request, response);
    return response;
  }
  // As if a discovery were under way: no worker thread, so nothing else changes the list.
  void PretendRunning() {
    std::lock_guard lock(state_->mutex);
    state_->running = true;
  }

  test::HostStateFixture fixture_;
  // GoogleTest builds a new fixture object for each test, so a pretended discovery or a raised
  // stop flag does not carry over into the next case.
  std::shared_ptr<PeerDiscoveryState> state_ = std::make_shared<PeerDiscoveryState>();
  // Atomic because one case sets it from a second thread while the handler is reading it.
  std::atomic<bool> stop_{false};
};

TEST_F(PeersRouteTest, AnOlderShorterSnapshotNeverShrinksTheList) {
  PretendRunning();
  OnDiscoveryProgress(*state_, {Found("alpha"), Found("beta")});
  OnDiscoveryProgress(*state_, {Found("alpha")});  // Copied earlier, delivered later.
  // Two entries against seen=0 are news, so this returns without waiting. Nothing would ever
  // finish the pretended discovery, which is also why the reply is marked incomplete.
  const HttpResponse reply = Get({{"progressive", "1"}, {"seen", "0"}});
  EXPECT_EQ(Header(reply, "X-Discovery-Complete"), "0");
  EXPECT_EQ(GetJsonSize(ParseJsonString(reply.body)), 2u);
}

TEST_F(PeersRouteTest, ProgressiveWaitEndsWithTheStopFlag) {
  PretendRunning();
  OnDiscoveryProgress(*state_, {Found("alpha")});
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop_ = true;
  });
  // The stopper may begin its 200 ms before this time is taken, so the measured wait can fall
  // slightly short of 200 ms. The lower bound of 190 ms allows for that.
  const auto started = Clock::now();
  const HttpResponse reply = Get({{"progressive", "1"}, {"seen", "1"}});
  const auto waited = Clock::now() - started;
  stopper.join();
  EXPECT_LT(waited, std::chrono::milliseconds(300)) << "seen within 100 ms of the flag";
  EXPECT_GE(waited, std::chrono::milliseconds(190)) << "one entry is no news for a reader that has seen one";
  // The stop flag makes the reply final even though the state still says a discovery is running.
  EXPECT_EQ(Header(reply, "X-Discovery-Complete"), "1");
  EXPECT_EQ(GetJsonSize(ParseJsonString(reply.body)), 1u);
}

TEST_F(PeersRouteTest, LocalOnlyAndEmptyWithoutATailnet) {
  HttpRequest tailnet = Tailnet("");
  tailnet.method = "GET";
  HttpResponse refused;
  HandlePeersGet(fixture_.context, *state_, stop_, tailnet, refused);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, R"({"error":"Local settings required"})");

  // An empty host name stands for having no tailnet. The answer is then a finished, empty list and
  // not an error.
  fixture_.tailnetStatus.host.clear();
  const HttpResponse empty = Get({{"progressive", "1"}});
  EXPECT_EQ(empty.body, "[]");
  EXPECT_EQ(Header(empty, "X-Discovery-Complete"), "1");
}

TEST_F(PeersRouteTest, ReplyShape) {
  TailnetPeer live = Found("alpha");
  live.os = "windows";
  live.url = "https://alpha.tail1234.ts.net:7443";
  live.deviceType = "desktop";
  live.latencyMs = 12;
  live.networkPath = "direct";
  // canWake and the mac, broadcast and subnet members come from this entry. The two peers without
  // one get canWake false and lack those three members.
  live.lan = {LanInterface{.mac = "02:00:00:00:00:01", .ip = "10.0.0.1", .broadcast = "10.0.0.255", .subnet = "10.0.0.0/24"}};
  // No URL is set here, so the reply builds one from the DNS name and port 7443. The bare peer has
  // no DNS name either and gets an empty URL.
  TailnetPeer cached = Found("zed");
  cached.live = false;
  cached.online = false;
  cached.lastSeen = "2026-12-01T08:00:00Z";
  TailnetPeer bare;
  bare.key = "x";
  bare.live = false;
  HttpResponse response;
  WritePeersResponse(response, {live, cached, bare}, false);
  EXPECT_EQ(Header(response, "X-Discovery-Complete"), "0");
  // The whole body is compared as text, so member order counts, and so does leaving out latencyMs,
  // networkPath and lastSeen when they are unset. An unset device type is written as "laptop".
  EXPECT_EQ(response.body,
            R"([{"id":"alpha-id","name":"alpha","dns":"alpha.tail1234.ts.net","os":"windows",)"
            R"("url":"https://alpha.tail1234.ts.net:7443","deviceType":"desktop","available":true,"canWake":true,)"
            R"("viewing":false,"mac":"02:00:00:00:00:01","broadcast":"10.0.0.255","subnet":"10.0.0.0/24",)"
            R"("latencyMs":12,"networkPath":"direct"},)"
            R"({"id":"zed-id","name":"zed","dns":"zed.tail1234.ts.net","os":"","url":"https://zed.tail1234.ts.net:7443",)"
            R"("deviceType":"laptop","available":false,"canWake":false,"viewing":false,"lastSeen":"2026-12-01T08:00:00Z"},)"
            R"({"id":"x","name":"","dns":"","os":"","url":"","deviceType":"laptop","available":false,"canWake":false,)"
            R"("viewing":false}])");
}

TEST_F(PeersRouteTest, AFinishedDiscoveryAnswersAtOnce) {
  // No tailnet peers: a discovery ends at once with the cached devices only (none here).
  test::ScopedMachineRoot machine;
  // Nothing is pretended here: the request itself starts a discovery and waits until it is
  // complete.
  const HttpResponse first = Get({{"progressive", "1"}, {"seen", "0"}});
  EXPECT_EQ(Header(first, "X-Discovery-Complete"), "1");
  EXPECT_EQ(first.body, "[]");
  // The reader claims more entries than the list holds, so growth cannot end this wait; completion
  // has to.
  const HttpResponse again = Get({{"progressive", "1"}, {"seen", "3"}});
  EXPECT_EQ(Header(again, "X-Discovery-Complete"), "1");
  // Stopped before the flags are read, so they show the state a discovery leaves behind: no longer
  // running, but still complete.
  state_->Stop(kDiscoveryStopWaitMs);
  std::lock_guard lock(state_->mutex);
  EXPECT_FALSE(state_->running);
  EXPECT_TRUE(state_->complete);
}

}  // namespace
}  // namespace brindle
