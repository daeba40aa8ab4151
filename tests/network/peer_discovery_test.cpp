// Discovery of the other hosts in a network of the test's own (tests/network/tailnet_world.h):
// which peers are listed and which never asked, the certificate verdicts (curl with the same CA
// file as the independent judge), the latency measure on one connection, batches of 16, the
// cached offline devices and the order; and the viewing query.
#include "network/peers/peer_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

#include "foundation/json_parser.h"
#include "foundation/settings_store.h"
#include "network/peers/peer_https.h"
#include "network/wol/wol_cache.h"
#include "tests/network/tailnet_world.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

using test::PeerName;

// Runs DiscoverPeers and QueryPeerViewing against real HTTPS servers, then checks name rules and
// sorting without a network. The DiscoveryInside tests skip themselves in an ordinary run;
// PeerDiscoveryNetwork builds the namespaces and starts the program again with just those tests.
// Inside, a test gives the server a plan of answers, passes in peers built here, and judges the
// result, in several tests along with the server's request log. The server outlives each test, so
// a test that reads the log clears it first, while TailnetWorldInside removes the settings file at
// the start of each.
TailnetPeer Node(const std::string& label, const std::string& os = "linux", bool online = true) {
  TailnetPeer node;
  node.key = label + "-id";
  node.name = label;
  node.dns = PeerName(label);
  node.os = os;
  node.online = online;
  return node;
}

// The result goes inside a JSON string of the plan, so its quotes are already escaped: the raw
// string keeps each backslash. Text in extra needs the same escaping and starts with a comma, as
// it follows the name member.
std::string Device(const std::string& name, const std::string& extra = "") {
  return R"({\"service\":\"brindle\",\"name\":\")" + name + R"(\")" + extra + "}";
}

std::vector<std::string> Names(const std::vector<TailnetPeer>& peers) {
  std::vector<std::string> names;
  for (const auto& peer : peers) names.push_back(peer.name);
  return names;
}

TEST(DiscoveryInside, ListsOnlyHostsOfThisSystemWithValidCertificates) {
  SKIP_OUTSIDE_THE_WORLD();
  const test::TailnetWorldInside world;
  world.server.ClearLog();
  // Three LAN entries: the second has an unusable MAC and the third a loopback broadcast, so just
  // the first may reach the result.
  const std::string lan =
      R"(,\"deviceType\":\"desktop\",\"viewing\":true,\"lan\":[{\"mac\":\"02:00:00:00:00:0a\",\"ip\":\"192.168.50.7\",)"
      R"(\"broadcast\":\"192.168.50.255\",\"subnet\":\"192.168.50.0/24\"},{\"mac\":\"bad\",\"ip\":\"192.168.50.8\",)"
      R"(\"broadcast\":\"192.168.50.255\"},{\"mac\":\"02:00:00:00:00:0b\",\"ip\":\"192.168.50.9\",\"broadcast\":\"127.0.0.1\"}])";
  // Each host to be refused has one flaw: broken and moved carry a good body behind a wrong
  // status, huge pads a good one with 40960 characters, and list wraps its object in an array. The
  // "*" host answers correctly for any name without a plan, so a peer that should never be asked,
  // such as phone, would turn up as "unexpected".
  world.server.SetPlan(R"({"hosts": {
      "alpha.tail1234.ts.net": {"/api/device": {"body": ")" + Device("alpha", lan) + R"("}},
      "beta.tail1234.ts.net": {"/api/device": {"body": ")" + Device("Beta") + R"("}},
      "other.tail1234.ts.net": {"/api/device": {"body": "{\"service\":\"other\",\"name\":\"x\"}"}},
      "broken.tail1234.ts.net": {"/api/device": {"status": 500, "body": ")" + Device("broken") + R"("}},
      "moved.tail1234.ts.net": {"/api/device": {"status": 302, "headers": {"Location": "/target"}, "body": ""},
                                "/target": {"body": ")" + Device("moved") + R"("}},
      "huge.tail1234.ts.net": {"/api/device": {"body": ")" + Device("huge", R"(,\"pad\":\")" + std::string(40960, 'x') + R"(\")") + R"("}},
      "list.tail1234.ts.net": {"/api/device": {"body": "[{\"service\":\"brindle\"}]"}},
      "*": {"*": {"body": ")" + Device("unexpected") + R"("}}}})");
  // Alpha comes last here and first in the result, so the order can't simply be that of the input.
  std::vector<TailnetPeer> nodes = {Node("beta"),  Node("other"),    Node("broken"), Node("moved"),
                                    Node("huge"),  Node("list"),     Node("phone", "iOS"),
                                    Node("bad_name"), Node("offline", "linux", false), Node("alpha", "windows")};
  TailnetPeer unknownCa = Node("badca");
  unknownCa.dns = test::kUnknownCaPeer;
  TailnetPeer wrongName = Node("wrongname");
  wrongName.dns = test::kWrongNamePeer;
  nodes.push_back(unknownCa);
  nodes.push_back(wrongName);

  const auto found = DiscoverPeers(nodes, {});
  // "Beta" is the name from the device's answer; the node itself is called "beta".
  ASSERT_EQ(Names(found), (std::vector<std::string>{"alpha", "Beta"}));
  EXPECT_EQ(found[0].deviceType, "desktop");
  EXPECT_TRUE(found[0].viewing);
  EXPECT_EQ(found[0].url, "https://alpha.tail1234.ts.net:7443");
  // Key and os come from the node, as the answer holds neither.
  EXPECT_EQ(found[0].key, "alpha-id");
  EXPECT_EQ(found[0].os, "windows");
  ASSERT_EQ(found[0].lan.size(), 1u) << "only the valid LAN entry";
  // The answer had 0a in lower case; MACs are brought to upper case.
  EXPECT_EQ(found[0].lan[0].mac, "02:00:00:00:00:0A");
  EXPECT_EQ(found[0].lan[0].subnet, "192.168.50.0/24");
  // Beta's answer has neither deviceType nor viewing, so these are the defaults.
  EXPECT_EQ(found[1].deviceType, "laptop");
  EXPECT_FALSE(found[1].viewing);
  EXPECT_TRUE(found[1].latencyMs.has_value());

  std::set<std::string> asked;
  for (const auto& request : world.server.Requests()) {
    asked.insert(request.host);
    EXPECT_NE(request.path, "/target") << "redirects are not followed";
  }
  for (const char* never : {"phone", "bad_name", "offline"}) EXPECT_EQ(asked.count(PeerName(never)), 0u) << never;
  // Moved was asked, so its absence from the result is due to the redirect and not to a filter.
  EXPECT_EQ(asked.count(PeerName("moved")), 1u);

  // curl with the same CA file reaches the same verdicts.
  const auto curl = [&](const std::string& host) {
    // Prints the status code alone. curl reports 000 when it got no HTTP response, which is what a
    // refused certificate leads to.
    return CommandOutput("curl -s -o /dev/null -w '%{http_code}' --noproxy '*' --max-time 5 --cacert " + world.caPath +
                         " https://" + host + ":7443/api/device");
  };
  EXPECT_EQ(curl(PeerName("alpha")), "200");
  EXPECT_EQ(curl(test::kUnknownCaPeer), "000");
  EXPECT_EQ(curl(test::kWrongNamePeer), "000");
}

TEST(DiscoveryInside, SlowFirstAnswerIsMeasuredAgainOnTheSameConnection) {
  SKIP_OUTSIDE_THE_WORLD();
  const test::TailnetWorldInside world;
  world.server.ClearLog();
  // The first answer takes 250 ms and the next 40 ms, so the measured value tells which of the two
  // was timed.
  world.server.SetPlan(R"({"hosts": {"*": {"/api/device": {"delaysMs": [250, 40], "body": ")" + Device("s") + R"("}}}})");
  const auto plain = DiscoverPeers({Node("slow")}, {});
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_GE(*plain[0].latencyMs, 40);
  EXPECT_LT(*plain[0].latencyMs, 250) << "the second answer's time, not the first's";
  const auto first = world.server.Requests();
  ASSERT_EQ(first.size(), 2u);
  // A second connection would have a client port of its own and would add its handshake to the
  // measured time.
  EXPECT_EQ(first[0].clientPort, first[1].clientPort) << "both requests on one TCP connection";

  world.server.ClearLog();
  int progressCalls = 0;
  const auto shown = DiscoverPeers({Node("slow2")}, [&](const std::vector<TailnetPeer>&) { ++progressCalls; });
  ASSERT_EQ(shown.size(), 1u);
  // With a progress callback the one slow answer supplies the latency, so peers can be shown
  // without waiting for a second round.
  EXPECT_GE(*shown[0].latencyMs, 250);
  EXPECT_EQ(progressCalls, 1);
  EXPECT_EQ(world.server.Requests().size(), 1u) << "no second request while progress is shown";
}

TEST(DiscoveryInside, FortyCandidatesRunInThreeWavesOfAtMostSixteen) {
  SKIP_OUTSIDE_THE_WORLD();
  const test::TailnetWorldInside world;
  world.server.ClearLog();
  world.server.SetPlan(R"({"hosts": {"*": {"/api/device": {"delaysMs": [300], "body": ")" + Device("p") + R"("}}}})");
  std::vector<TailnetPeer> nodes;
  // Gives p00 to p39: 107 becomes "107" and then "07". These are the labels the client's hosts
  // file can resolve.
  for (int i = 0; i < 40; ++i) nodes.push_back(Node("p" + std::to_string(100 + i).substr(1)));
  std::atomic<int> calls{0};
  std::atomic<std::size_t> largest{0};
  const auto found = DiscoverPeers(nodes, [&](const std::vector<TailnetPeer>& snapshot) {
    ++calls;
    std::size_t seen = largest.load();
    // Raises largest to this snapshot's size. A failed exchange reloads seen, so the loop ends
    // once a value at least as large is stored, even with calls from several threads.
    while (snapshot.size() > seen && !largest.compare_exchange_weak(seen, snapshot.size())) {
    }
  });
  EXPECT_EQ(found.size(), 40u);
  EXPECT_EQ(calls.load(), 40);
  // Snapshots grow across the waves; the fullest holds all 40 peers and not just the last wave's
  // 8.
  EXPECT_EQ(largest.load(), 40u);

  auto requests = world.server.Requests();
  ASSERT_EQ(requests.size(), 40u);
  std::sort(requests.begin(), requests.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  // A wave starts only once the whole wave before it has ended: the k-th request (in start order)
  // sees 0, 16 or 32 requests ended before it.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    std::size_t endedBefore = 0;
    for (const auto& other : requests) endedBefore += other.end <= requests[i].start;
    const std::size_t wave = i / 16;
    SCOPED_TRACE("request " + std::to_string(i));
    // Request 20 is in wave 1, so all 16 requests of wave 0 must have ended before it started. For
    // request 35 in wave 2 it is 32.
    EXPECT_GE(endedBefore, wave * 16);
    EXPECT_LT(endedBefore, wave * 16 + 16);
  }
  std::size_t most = 0;
  for (const auto& request : requests) {
    std::size_t overlapping = 0;
    // The number of open requests rises only when one starts, so looking at the start times finds
    // the peak. Each request counts itself.
    for (const auto& other : requests) overlapping += other.start <= request.start && request.start < other.end;
    most = std::max(most, overlapping);
  }
  EXPECT_LE(most, 16u);
}

TEST(DiscoveryInside, CachedOfflineDevicesFollowTheLiveOnes) {
  SKIP_OUTSIDE_THE_WORLD();
  const test::TailnetWorldInside world;
  const auto settings = test::TailnetWorldInside::SettingsFile();
  std::filesystem::create_directories(settings.parent_path());
  // Alpha's entry is out of date, zed's is complete, Aardvark's has no DNS name, and nolan's has
  // no address or broadcast and so must not be listed.
  std::ofstream(settings, std::ios::trunc) << R"({"wolPeers": {
      "alpha-id": {"name": "Old alpha", "dns": "alpha.tail1234.ts.net", "mac": "02:00:00:00:00:01",
                   "ip": "192.168.50.1", "broadcast": "192.168.50.255"},
      "zed-id": {"name": "zed", "dns": "zed.tail1234.ts.net", "mac": "02:00:00:00:00:02", "deviceType": "desktop",
                 "ip": "192.168.50.2", "broadcast": "192.168.50.255", "subnet": "192.168.50.0/24"},
      "aard-id": {"name": "Aardvark", "mac": "02:00:00:00:00:03", "ip": "192.168.50.3", "broadcast": "192.168.50.255"},
      "nolan-id": {"name": "nolan", "dns": "nolan.tail1234.ts.net", "mac": "02:00:00:00:00:04"}}})";
  const std::string lan = R"(,\"lan\":[{\"mac\":\"02:00:00:00:00:0a\",\"ip\":\"192.168.50.7\",\"broadcast\":\"192.168.50.255\",\"subnet\":\"192.168.50.0/24\"}])";
  world.server.SetPlan(R"({"hosts": {
      "alpha.tail1234.ts.net": {"/api/device": {"body": ")" + Device("alpha", lan) + R"("}},
      "beta.tail1234.ts.net": {"/api/device": {"body": ")" + Device("Beta") + R"("}}}})");
  // Shares the key zed-id with the cached entry. The cache holds no lastSeen, so the value checked
  // below has to come from this node.
  TailnetPeer zed = Node("zed", "linux", false);
  zed.lastSeen = "2026-12-01T08:00:00Z";
  const auto found = DiscoverPeers({Node("beta"), Node("alpha"), zed}, {});
  // Live peers come first even though "Aardvark" sorts before "alpha", and alpha's cached entry
  // doesn't list it twice.
  ASSERT_EQ(Names(found), (std::vector<std::string>{"alpha", "Beta", "Aardvark", "zed"}));
  EXPECT_TRUE(found[0].live);
  EXPECT_FALSE(found[2].live);
  EXPECT_FALSE(found[2].online);
  EXPECT_EQ(found[2].key, "aard-id");
  EXPECT_EQ(found[2].url, "") << "no DNS name, no address";
  EXPECT_EQ(found[2].deviceType, "laptop");
  EXPECT_EQ(found[3].url, "https://zed.tail1234.ts.net:7443");
  EXPECT_EQ(found[3].deviceType, "desktop");
  EXPECT_EQ(found[3].lastSeen, "2026-12-01T08:00:00Z");
  ASSERT_EQ(found[3].lan.size(), 1u);

  // The live peer with LAN facts replaced its cached entry.
  const auto cache = LoadWolCache();
  const auto alpha = std::find_if(cache.begin(), cache.end(), [](const auto& e) { return e.key == "alpha-id"; });
  ASSERT_NE(alpha, cache.end());
  EXPECT_EQ(alpha->name, "alpha");
  EXPECT_EQ(alpha->ip, "192.168.50.7");
}

TEST(DiscoveryInside, NetworkPathsComeFromTailscaleOnceMore) {
  SKIP_OUTSIDE_THE_WORLD();
  const test::TailnetWorldInside world;
  world.server.SetPlan(R"({"hosts": {"*": {"/api/device": {"body": ")" + Device("p") + R"("}}}})");
  const std::filesystem::path root = test::RunVariable("BRINDLE_MACHINE_ROOT");
  const auto program = root / "C" / "Program Files" / "Tailscale" / "tailscale.exe";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(test::BinDir() / "brindle_tailscale_standin", program,
                             std::filesystem::copy_options::overwrite_existing);
  // Opening an output stream creates no folders, so this one must exist before the status is
  // written.
  std::filesystem::create_directories(root / "tailscale-standin");
  // Alpha went relayed by key, beta by DNS name only; other has no path now and keeps its own.
  std::ofstream(root / "tailscale-standin" / "status") << R"({"BackendState": "Running",
      "Self": {"DNSName": "me.tail1234.ts.net.", "TailscaleIPs": ["100.64.0.1"]},
      "Peer": {"a": {"ID": "alpha-id", "DNSName": "x.tail1234.ts.net.", "CurAddr": "", "Active": true, "Relay": "nyc"},
               "b": {"ID": "changed", "DNSName": "beta.tail1234.ts.net.", "CurAddr": "", "Active": true, "Relay": "fra"},
               "c": {"ID": "other-id", "DNSName": "other.tail1234.ts.net.", "CurAddr": "", "Active": false}}})";
  std::vector<TailnetPeer> nodes = {Node("alpha"), Node("beta"), Node("other")};
  // All three start with a direct address, so a relay in the result can only come from the new
  // status.
  for (auto& node : nodes) node.curAddr = "10.0.0.9:41641";
  const auto found = DiscoverPeers(nodes, {});
  // Removed before the first assertion, which would leave the test on failure and let later tests
  // find the program under the shared root.
  std::filesystem::remove_all(root / "C" / "Program Files" / "Tailscale");
  ASSERT_EQ(found.size(), 3u);
  // All three answer with the name "p", so their DNS names decide the order. Alpha matches by ID
  // though its DNSName differs; beta's ID differs, so it matches by DNSName, whose trailing dot
  // must not count.
  EXPECT_EQ(found[0].networkPath, "relay:nyc");
  EXPECT_EQ(found[1].networkPath, "relay:fra");
  EXPECT_EQ(found[2].networkPath, "direct");
}

TEST(DiscoveryInside, ViewingQuery) {
  SKIP_OUTSIDE_THE_WORLD();
  const test::TailnetWorldInside world;
  world.server.ClearLog();
  world.server.SetPlan(R"({"hosts": {
      "viewer.tail1234.ts.net": {"/api/control-state": {"body": "{\"viewing\":true}"}},
      "alpha.tail1234.ts.net": {"/api/control-state": {"body": "{\"viewing\":\"yes\"}"}}}})");
  EXPECT_FALSE(QueryPeerViewing("a b", true));
  EXPECT_FALSE(QueryPeerViewing("", true));
  EXPECT_TRUE(world.server.Requests().empty()) << "an invalid name makes no request";
  // The flag selects the request: true sends a POST with an Origin header and an empty body, false
  // a GET without Origin. Both read the same answer.
  EXPECT_TRUE(QueryPeerViewing(PeerName("viewer"), true));
  EXPECT_TRUE(QueryPeerViewing(PeerName("viewer"), false));
  EXPECT_FALSE(QueryPeerViewing(PeerName("alpha"), true)) << "only the bool true counts";
  EXPECT_FALSE(QueryPeerViewing(test::kUnknownCaPeer, true));
  const auto requests = world.server.Requests();
  // Two for viewer and one for alpha. The peer of the unknown CA has a server and log of its own,
  // so it adds nothing here.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/control-state");
  EXPECT_EQ(requests[0].Header("origin"), "https://viewer.tail1234.ts.net:7443");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].Header("content-length"), "0");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].Header("origin"), "");
}

TEST(PeerDiscoveryNetwork, InATailnetOfItsOwn) {
  test::TailnetWorld world;
  ASSERT_TRUE(world.ok());
  // True only if every inner test passed, so one failure inside fails this test.
  EXPECT_TRUE(world.RunInside("DiscoveryInside.*"));
}

TEST(PeerNames, CharacterSetAndSystems) {
  for (const char* name : {"a", "desk-1.tail1234.ts.net", "UPPER.lower"}) EXPECT_TRUE(IsValidPeerDnsName(name)) << name;
  // These names would end up in a URL and a Host header, where a slash, a port or a line break
  // would change the request.
  for (const char* name : {"", "a b", "bad_name.ts.net", "x/y", "a:7443", "ü.ts.net", "a\r\nHost: x"}) {
    EXPECT_FALSE(IsValidPeerDnsName(name)) << name;
  }
  for (const char* os : {"macOS", "windows", "LINUX"}) EXPECT_TRUE(IsSupportedPeerOs(os)) << os;
  // Case is ignored but the rest must match exactly: "LINUX" passes, "linux " with its trailing
  // space doesn't.
  for (const char* os : {"iOS", "android", "", "freebsd", "linux "}) EXPECT_FALSE(IsSupportedPeerOs(os)) << os;
}

TEST(PeerSort, LiveFirstThenNameWithoutCaseThenDns) {
  std::vector<TailnetPeer> peers(5);
  peers[0].name = "beta";
  peers[0].live = false;
  peers[1].name = "Beta";
  peers[1].dns = "b2";
  peers[2].name = "alpha";
  peers[3].name = "ALPH";
  peers[4].name = "beta";
  peers[4].dns = "b1";
  SortDiscoveredPeers(peers);
  // "ALPH" is a prefix of "alpha" once case is ignored, so it comes first. The two live betas tie
  // on name and are ordered by DNS name, b1 before b2. The offline beta stays last although its
  // empty DNS name would sort first.
  EXPECT_EQ(Names(peers), (std::vector<std::string>{"ALPH", "alpha", "beta", "Beta", "beta"}));
  EXPECT_EQ(peers[2].dns, "b1");
  EXPECT_FALSE(peers[4].live);
}

}  // namespace
}  // namespace brindle
