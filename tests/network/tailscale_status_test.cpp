#include "network/tailscale_status.h"

#include <gtest/gtest.h>

#include "tests/network/tailscale_fixture.h"

namespace brindle {
namespace {

using test::ReadTailscaleFixture;

TEST(TailscaleStatus, StatesOfTheRecordedOutputs) {
  const struct {
    const char* fixture;
    int state;
    const char* message;
    const char* host;
    const char* ipv4;
  } cases[] = {
      {"status_running.json", 0, "", "studio-pc.tail1234.ts.net:7443", "100.101.102.103"},
      {"status_starting.json", 1, "Tailscale is reconnecting...", "", ""},
      {"status_needs_login.json", 2, "Connect to Tailscale", "", ""},
      {"status_stopped.json", 2, "Connect to Tailscale", "", ""},
      {"status_not_json.txt", 2, "Connect to Tailscale", "", ""},
      {"status_no_dns.json", 2, "Tailscale DNS unavailable", "", ""},
      // The host is known although the state is not ready.
      {"status_ipv6_only.json", 2, "Tailscale IPv4 unavailable", "studio-pc.tail1234.ts.net:7443", ""},
      {"status_offline.json", 1, "Tailscale is reconnecting...", "studio-pc.tail1234.ts.net:7443", "100.101.102.103"},
      {"status_no_cert_domains.json", 0, "", "studio-pc.tail1234.ts.net:7443", "100.101.102.103"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string text = ReadTailscaleFixture(c.fixture);
    ASSERT_FALSE(text.empty());
    const TailscaleStatus status = ParseTailscaleStatus(text);
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.message, c.message);
    EXPECT_EQ(status.host, c.host);
    EXPECT_EQ(status.ipv4, c.ipv4);
    EXPECT_EQ(IsTailscaleReady(status), c.state == 0);
    EXPECT_TRUE(status.networkError.empty());
  }
}

TEST(TailscaleStatus, ReadyStatusCarriesAddressesDomainsAndPeers) {
  const TailscaleStatus status = ParseTailscaleStatus(ReadTailscaleFixture("status_running.json"));
  ASSERT_TRUE(IsTailscaleReady(status));
  EXPECT_EQ(status.addresses, (std::vector<std::string>{"100.101.102.103", "fd7a:115c:a1e0::1234:5678"}));
  EXPECT_EQ(status.certDomains, (std::vector<std::string>{"studio-pc.tail1234.ts.net"}));
  ASSERT_EQ(status.peers.size(), 3u);
  const TailnetPeer& laptop = status.peers[0];
  EXPECT_EQ(laptop.key, "nAAA111CNTRL");
  EXPECT_EQ(laptop.name, "laptop");
  EXPECT_EQ(laptop.dns, "laptop.tail1234.ts.net");
  EXPECT_EQ(laptop.os, "macOS");
  EXPECT_EQ(laptop.curAddr, "192.168.1.30:41641");
  EXPECT_EQ(laptop.relay, "fra");
  EXPECT_EQ(laptop.lastSeen, "2024-05-01T08:00:00Z");
  EXPECT_TRUE(laptop.online);
  EXPECT_TRUE(laptop.active);
  EXPECT_EQ(laptop.tailscaleIPs, (std::vector<std::string>{"100.90.1.2", "fd7a:115c:a1e0::aa"}));
  EXPECT_EQ(laptop.url, "");
  EXPECT_TRUE(laptop.live);
  EXPECT_FALSE(laptop.viewing);
  EXPECT_FALSE(laptop.latencyMs.has_value());
  EXPECT_EQ(status.peers[1].name, "phone");
  EXPECT_EQ(status.peers[2].lastSeen, "0001-01-01T00:00:00Z");
  EXPECT_FALSE(status.peers[2].online);
  EXPECT_FALSE(status.peers[2].active);
}

TEST(TailscaleStatus, MemberEdgeCases) {
  const struct {
    const char* json;
    int state;
    const char* host;
    const char* ipv4;
    std::size_t addresses;
  } cases[] = {
      {R"({"BackendState":"Running","Self":{"DNSName":"a.b.","TailscaleIPs":["100.1.1.1"]}})", 0, "a.b:7443",
       "100.1.1.1", 1},
      // Only one trailing dot goes.
      {R"({"BackendState":"Running","Self":{"DNSName":"a.b..","TailscaleIPs":["100.1.1.1"]}})", 0, "a.b.:7443",
       "100.1.1.1", 1},
      {R"({"BackendState":"Running","Self":{"DNSName":"plain","TailscaleIPs":["100.1.1.1"]}})", 0, "plain:7443",
       "100.1.1.1", 1},
      {R"({"BackendState":"Running","Self":{"DNSName":".","TailscaleIPs":["100.1.1.1"]}})", 2, "", "", 0},
      // Empty strings and non-strings are skipped; the first address without ":" is the IPv4 one.
      {R"({"BackendState":"Running","Self":{"DNSName":"h","TailscaleIPs":["",7,"fd7a::1","100.2.2.2","100.3.3.3"]}})",
       0, "h:7443", "100.2.2.2", 3},
      {R"({"BackendState":"Running","Self":{"DNSName":"h","TailscaleIPs":"100.1.1.1"}})", 2, "h:7443", "", 0},
      {R"({"BackendState":"Running","Self":{"DNSName":"h","TailscaleIPs":["100.1.1.1"],"Online":"no"}})", 0,
       "h:7443", "100.1.1.1", 1},
      {R"({"BackendState":"Running","Self":{"DNSName":"h","TailscaleIPs":["100.1.1.1"],"Online":false}})", 1,
       "h:7443", "100.1.1.1", 1},
      {R"({"BackendState":"Running"})", 2, "", "", 0},
      {R"({"BackendState":"running","Self":{"DNSName":"h","TailscaleIPs":["100.1.1.1"]}})", 2, "", "", 0},
      {R"({"BackendState":"NoState"})", 2, "", "", 0},
      {R"({"BackendState":5})", 2, "", "", 0},
      {R"(["Running"])", 2, "", "", 0},
      {"", 2, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const TailscaleStatus status = ParseTailscaleStatus(c.json);
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.host, c.host);
    EXPECT_EQ(status.ipv4, c.ipv4);
    EXPECT_EQ(status.addresses.size(), c.addresses);
  }
}

TEST(TailscaleStatus, PeersOnlyWhenReadyAndInMemberOrder) {
  const TailscaleStatus offline = ParseTailscaleStatus(ReadTailscaleFixture("status_offline.json"));
  EXPECT_TRUE(offline.peers.empty());
  EXPECT_TRUE(offline.certDomains.empty());
  const TailscaleStatus odd = ParseTailscaleStatus(
      R"({"BackendState":"Running","Self":{"DNSName":"h","TailscaleIPs":["100.1.1.1"]},
          "CertDomains":["", "h", 3],
          "Peer":{"z":{"ID":"z1","DNSName":"z.ts.net.","TailscaleIPs":["100.9.9.9",1,""]},"a":"not a node"}})");
  ASSERT_TRUE(IsTailscaleReady(odd));
  EXPECT_EQ(odd.certDomains, (std::vector<std::string>{"h"}));
  ASSERT_EQ(odd.peers.size(), 2u);
  EXPECT_EQ(odd.peers[0].key, "z1");
  EXPECT_EQ(odd.peers[0].dns, "z.ts.net");
  EXPECT_FALSE(odd.peers[0].online);  // "Online" absent reads as false for a peer.
  EXPECT_EQ(odd.peers[0].tailscaleIPs, (std::vector<std::string>{"100.9.9.9", ""}));
  EXPECT_EQ(odd.peers[1].key, "");
}

TEST(PeerNetworkPath, Rule) {
  const struct {
    const char* curAddr;
    const char* relay;
    bool active;
    const char* path;
  } cases[] = {
      {"192.168.1.30:41641", "fra", true, "direct"},
      {"192.168.1.30:41641", "", false, "direct"},
      {" 1.2.3.4:5 ", "fra", false, "direct"},
      {"", "fra", true, "relay:fra"},
      {"", " \tfra\r\n", true, "relay:fra"},
      {"", "fra", false, ""},
      {" \t\r\n", "nyc", true, "relay:nyc"},
      {"", " ", true, ""},
      {"", "", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.curAddr) + "|" + c.relay);
    TailnetPeer peer;
    peer.curAddr = c.curAddr;
    peer.relay = c.relay;
    peer.active = c.active;
    EXPECT_EQ(PeerNetworkPath(peer), c.path);
  }
}

}  // namespace
}  // namespace brindle
