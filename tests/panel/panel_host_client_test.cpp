// The panel's host client against a scripted fake host (our HttpServer on a free loopback port,
// named to the panel by BRINDLE_PANEL_PORT) that logs what it receives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "host/http/http_server.h"
#include "panel/host_client/panel_host_client.h"
#include "panel/host_client/panel_workers.h"
#include "panel/panel_state.h"
#include "platform/winhttp/winhttp.h"
#include "tests/panel/support/fake_host.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

using test::FakeHost;
using test::Host;
using test::Received;
using test::ScriptedReply;


// Each test scripts replies by path, calls the panel's client and then reads the host's log of
// what arrived. The fake host is one shared object, so SetUp empties it; otherwise a log index
// such as log[0] could point at a request of an earlier test.
class HostClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake host must be listening, and the client must resolve to that same port; if either
    // check fails, the test body does not run.
    ASSERT_GT(Host().port(), 0);
    ASSERT_EQ(LocalHostPort(), Host().port());
    Host().Reset();
  }
  // Calls HostApiRequest on a fresh session and connection.
  JsonValue Request(const std::string& path, const std::string& body, std::string& error) {
    HINTERNET session = WinHttpOpen(u"Brindle", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    HINTERNET connection = WinHttpConnect(session, u"127.0.0.1", LocalHostPort(), 0);
    // An error text goes into the caller's string, which the tests reuse from one request to the
    // next. The handles are closed child first: connection, then session.
    JsonValue reply = HostApiRequest(connection, path, body, &error);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
    return reply;
  }
};

// This test needs no fake host, so it stands outside the fixture. 17581 is the port that each
// rejected value falls back to.
TEST(HostPortTest, EnvironmentRules) {
  struct Case {
    std::optional<std::string> value;
    std::uint16_t port;
  };
  // The accepted range has its edges at 1024 and 65535, so "80" and "70000" both give 17581. A
  // leading plus sign or space is tolerated, but a trailing character is not: "18000x" falls back
  // although it begins with a valid port. An unset variable and an empty one give the same result.
  const Case cases[] = {{"18000", 18000}, {"+18000", 18000}, {" 18000", 18000}, {"80", 17581},
                        {"70000", 17581}, {"18000x", 17581}, {"", 17581},       {"-1", 17581},
                        {"1234567890123456", 17581},          {std::nullopt, 17581}, {"65535", 65535}, {"1024", 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    test::ScopedVariable variable("BRINDLE_PANEL_PORT", c.value);
    EXPECT_EQ(HostPortFromEnvironment(), c.port);
  }
}

TEST_F(HostClientTest, SendsOriginAndContentType) {
  std::string error;
  // The body picks the method: a non-empty one is sent as POST with a JSON content type, an empty
  // one makes the request a GET. Both carry the Origin header.
  EXPECT_TRUE(Request("/api/direct", "{\"enabled\":true}", error));
  EXPECT_TRUE(Request("/api/status", "", error));
  const auto log = Host().Log();
  ASSERT_EQ(log.size(), 2u);
  const std::string origin = "http://127.0.0.1:" + std::to_string(Host().port());
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].origin, origin);
  EXPECT_EQ(log[0].contentType, "application/json");
  EXPECT_EQ(log[0].body, "{\"enabled\":true}");
  EXPECT_EQ(log[1].method, "GET");
  EXPECT_EQ(log[1].origin, origin);
}

TEST_F(HostClientTest, ErrorTextsOfTheGenericRequest) {
  std::string error;
  Host().Script("/api/status", {.status = 302, .headers = {{"Location", "/api/elsewhere"}}});
  EXPECT_FALSE(Request("/api/status", "", error));
  EXPECT_EQ(error, "host request failed");
  for (const Received& received : Host().Log()) EXPECT_NE(received.path, "/api/elsewhere");  // never followed

  // Without a Location header there is nothing to follow, so here the status alone makes the
  // request fail.
  Host().Script("/api/status", {.status = 300});
  EXPECT_FALSE(Request("/api/status", "", error));
  EXPECT_EQ(error, "host request failed");

  // This body is well-formed JSON of 3,145,739 bytes (3 MiB of "x" and 11 bytes round it), so only
  // its size can be the cause of the failure. It gives the same text as malformed JSON.
  Host().Script("/api/status", {.body = "{\"name\":\"" + std::string(3 * 1024 * 1024, 'x') + "\"}"});
  EXPECT_FALSE(Request("/api/status", "", error));
  EXPECT_EQ(error, "invalid response");

  Host().Script("/api/status", {.body = "{not json"});
  EXPECT_FALSE(Request("/api/status", "", error));
  EXPECT_EQ(error, "invalid response");
}

TEST_F(HostClientTest, StatusSnapshotReadsMembersWithDefaults) {
  // The reply mixes good entries with ones the reader has to drop: a bare 3 among the addresses,
  // and an empty peerId and a bare string among the sessions.
  Host().Script("/api/status",
                {.body = R"({"name":"studio","url":"https://studio.ts.net:7443/","displays":[{"id":"a"},
                   {"id":"v1","isVirtual":true},{"id":"v2","isVirtual":true}],"connections":2,"launchAtLogin":true,
                   "direct":{"enabled":true,"port":7500,"addresses":[{"label":"LAN","url":"http://10.0.0.2:7500/"},3]},
                   "update":{"state":"available","available":"2.0.0","progress":0.5},"deviceType":"",
                   "sessions":[{"peerId":"p1"},{"peerId":""},"x"]})"});
  // With nullopt no launch-at-login value is written and the status is only read; the next test
  // passes true to write first.
  const PanelStatus status = FetchPanelStatus(std::nullopt);
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.name, u"studio");
  // The count includes virtual displays: "a", "v1" and "v2" make 3. Of the two virtual ones the
  // first gives virtualDisplayId.
  EXPECT_EQ(status.displays, 3);
  EXPECT_TRUE(status.hasVirtualDisplay);
  EXPECT_EQ(status.virtualDisplayId, "v1");
  EXPECT_EQ(status.connections, 2);
  EXPECT_TRUE(status.launchAtLogin);
  EXPECT_TRUE(status.direct.enabled);
  EXPECT_EQ(status.direct.port, 7500);
  // The number 3 in the list is skipped, not turned into an empty address. The one left has no
  // share URL in the reply, so its shareUrl is empty.
  ASSERT_EQ(status.direct.addresses.size(), 1u);
  EXPECT_EQ(status.direct.addresses[0].shareUrl, u"");
  EXPECT_EQ(status.update.state, "available");
  EXPECT_EQ(status.update.progress, 0.5);
  EXPECT_EQ(status.deviceType, DefaultPanelStatus().deviceType);  // empty keeps the machine's role
  EXPECT_EQ(status.sessionPeerIds, std::vector<std::string>{"p1"});
  EXPECT_FALSE(status.launchWriteFailed);
}

TEST_F(HostClientTest, FailedLaunchAtLoginWriteIsKept) {
  Host().Script("/api/settings", {.status = 500});
  const PanelStatus status = FetchPanelStatus(true);
  // The write and the read are judged apart: a 500 from the settings call sets launchWriteFailed,
  // while the status still arrives and ok stays true.
  EXPECT_TRUE(status.launchWriteFailed);
  EXPECT_TRUE(status.ok);
  const auto log = Host().Log();
  ASSERT_GE(log.size(), 1u);
  // The write goes out before the status is read, so it is the first entry in the log.
  EXPECT_EQ(log[0].path, "/api/settings");
  EXPECT_EQ(log[0].body, "{\"launchAtLogin\":true}");
}

TEST_F(HostClientTest, PeersDiscoveryHeaderAndEntries) {
  struct Case {
    std::optional<std::string> header;
    bool complete;
  };
  // Of these values only "0" marks the discovery as unfinished. A missing header, the word "false"
  // and a long run of zeros all count as complete.
  const Case cases[] = {{std::nullopt, true}, {"0", false}, {"false", true}, {"00000000000000000", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    // Three of the six entries survive. The host name with a space, the entry with neither dns nor
    // id, and the bare string are dropped.
    ScriptedReply reply{.body = R"([{"dns":"has space.ts.net"},{"id":"node-1"},{"dns":"laptop.ts.net"},
                                    {"dns":"","id":""},"text",{"dns":"nas.ts.net","latencyMs":12,"deviceType":"desktop",
                                    "available":false,"canWake":true}])"};
    if (c.header) reply.headers = {{"X-Discovery-Complete", *c.header}};
    Host().Script("/api/peers", reply);
    const auto result = FetchPeers(true, 4);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->complete, c.complete);
    ASSERT_EQ(result->peers.size(), 3u);
    // An entry with only an id is kept but gets no URL, since that is built from the dns name.
    // "laptop.ts.net" shows the defaults: the dns as name, port 7443, type "laptop" and available.
    EXPECT_EQ(result->peers[0].id, "node-1");
    EXPECT_EQ(result->peers[0].url, u"");
    EXPECT_EQ(result->peers[1].url, u"https://laptop.ts.net:7443");
    EXPECT_EQ(result->peers[1].name, u"laptop.ts.net");
    EXPECT_EQ(result->peers[1].deviceType, "laptop");
    EXPECT_TRUE(result->peers[1].available);
    EXPECT_EQ(result->peers[2].latencyMs, 12);
    EXPECT_EQ(result->peers[2].deviceType, "desktop");
    EXPECT_FALSE(result->peers[2].available);
  }
  const auto log = Host().Log();
  ASSERT_FALSE(log.empty());
  // The two arguments of FetchPeers(true, 4) become progressive=1 and seen=4 in the query.
  EXPECT_EQ(log[0].path, "/api/peers?progressive=1&seen=4");
}

TEST_F(HostClientTest, WakeReplies) {
  // An error text in the body is passed on even when the status is 409. The next reply has ok
  // false and no text, so the client supplies its own sentence.
  Host().Script("/api/wake", {.status = 409, .body = R"({"error":"Device has no known MAC address"})"});
  PanelWakeReply reply = RequestPeerWake("nas.ts.net");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "Device has no known MAC address");
  Host().Script("/api/wake", {.body = R"({"ok":false})"});
  EXPECT_EQ(RequestPeerWake("nas.ts.net").error, "Could not send Wake-on-LAN packet.");
  Host().Script("/api/wake", {.body = R"({"ok":true,"via":"relay"})"});
  reply = RequestPeerWake("nas.ts.net");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.via, "relay");
  EXPECT_EQ(Host().Log().back().body, R"({"peer":"nas.ts.net"})");
}

TEST_F(HostClientTest, UpdateCallsTellAnAnswerFromNoHost) {
  bool answered = false;
  Host().Script("/api/update/check", {.status = 409});
  // The return value says whether the host accepted the call, and answered says whether it replied
  // at all. A 409 therefore gives false and true.
  EXPECT_FALSE(RequestHostUpdateCheck(true, &answered));
  EXPECT_TRUE(answered);  // refused, but there
  Host().Script("/api/update/install", {.body = R"({"ok":true})"});
  EXPECT_TRUE(RequestHostUpdateInstall(4321, &answered));
  EXPECT_TRUE(answered);
  EXPECT_EQ(Host().Log().back().body, R"({"manual":true,"relaunchPanel":true,"panelPid":4321})");
}

TEST_F(HostClientTest, SilentHostEndsThePingInAboutThreeSeconds) {
  // The host's delay is longer than the upper limit below, so a pass means that the client gave up
  // by itself and did not wait for the late reply.
  Host().Script("/api/status", {.delayMs = 6000});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PingHostStatus());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The receive time-out is 3000 ms; the WinHTTP stand-in also grants the send time-out (1500 ms)
  // while it waits for the head, since libcurl does not say when the request left.
  EXPECT_GE(elapsed, std::chrono::milliseconds(2500));
  // Both time-outs together are 3000 + 1500 = 4500 ms, which leaves a second for a slow machine
  // and still ends before the reply at 6000 ms.
  EXPECT_LT(elapsed, std::chrono::milliseconds(5500));
}

TEST_F(HostClientTest, RecordForAGoneWindowIsFreed) {
  // No display: posting to the window fails and the worker frees its record (LeakSanitizer
  // watches the end of the program).
  test::ScopedVariable display("DISPLAY", std::nullopt);
  // The handle is a made-up number and not a window that was created, so the worker has a target
  // to post to but no receiver.
  Panel().window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x7FFFFF01));
  Host().Script("/api/direct", {.status = 500});
  PostDirectSettingsAsync("{\"rotateToken\":true}");
  // The request runs on a worker, so the test polls for up to 100 × 20 ms = 2 s and goes on as
  // soon as the host has logged it.
  for (int i = 0; i < 100 && Host().Log().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The log only shows that the request arrived. The worker still has to read the reply, fail to
  // post and free the record, and a second request would also show up in this time.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Host().Log().size(), 1u);
  // Panel() is shared by the tests of this program, so the made-up handle must not stay behind.
  Panel().window = nullptr;
}

}  // namespace
}  // namespace brindle
