#include "host/host_status.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/json_parser.h"
#include "host/http/direct_cookie.h"
#include "host/index_page.h"
#include "platform/base/path_mapping.h"
#include "foundation/json_writer.h"
#include "session/session_seams.h"
#include "tests/host/host_state_fixture.h"
#include "tests/rtc/sdp_test_offers.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

std::vector<std::string> KeysOf(JsonRef object) {
  std::vector<std::string> keys;
  for (const JsonMember& member : object->members) keys.push_back(member.key);
  return keys;
}

struct StatusFixture : test::HostStateFixture {
  StatusFixture() { directSettings = {true, 7444, "0123456789abcdef0123456789abcdef"}; }
};

HttpRequest Request(const std::string& method, std::vector<std::pair<std::string, std::string>> headers) {
  HttpRequest request;
  request.method = method;
  request.path = "/";
  request.remoteAddress = "127.0.0.1";
  request.headers = std::move(headers);
  return request;
}

const std::vector<std::string> kCommonKeys = {
    "name",          "platform",       "deviceType",   "url",
    "screenRecording", "accessibility", "codecs",       "sameDevice",
    "localSettings", "displays",       "connections",  "networkError",
    "launchAtLogin", "remoteUnlock",   "displayModes", "virtualDisplays",
    "virtualDisplayDriverInstalled", "sessions", "update", "direct",
    "lan"};

TEST(HostStatusTest, KeysAndOrderForEachCaller) {
  StatusFixture fixture;
  fixture.tailnetStatus.host = "box.tail1.ts.net:7443";
  struct Case {
    const char* name;
    bool direct;
    HttpRequest request;
    bool local;
  } cases[] = {
      {"local", false, Request("GET", {{"host", "127.0.0.1:17581"}}), true},
      {"tailnet", false, Request("GET", {{"host", "box.tail1.ts.net:7443"}, {"x-forwarded-for", "100.64.0.9"}}), false},
      {"direct", true, Request("GET", {{"host", "127.0.0.1:17581"}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonValue status = MakeJsonObject();
    BuildHostStatusJson(fixture.context, c.direct, status, c.request);
    std::vector<std::string> expected = kCommonKeys;
    if (c.local) expected.push_back("skippedUpdateVersion");
    EXPECT_EQ(KeysOf(status), expected);
    EXPECT_EQ(ReadJsonBoolMember(status, "sameDevice", !c.local), c.local);
    EXPECT_EQ(ReadJsonStringMember(status, "url", ""), "https://box.tail1.ts.net:7443");
    JsonRef direct = GetJsonMember(status, "direct");
    EXPECT_EQ(static_cast<bool>(GetJsonMember(direct, "token")), c.local);
    EXPECT_EQ(static_cast<bool>(GetJsonMember(direct, "urls")), c.local);
    EXPECT_FALSE(GetJsonMember(status, "wakeablePeers"));
  }
}

TEST(HostStatusTest, NoTailnetHostGivesAnEmptyUrlAndErrorsAppear) {
  StatusFixture fixture;
  fixture.tailnetStatus.networkError = "Connect to Tailscale";
  fixture.lastSessionError = "capture failed";
  fixture.directError = "Could not bind Direct Network port 7444";
  JsonValue status = MakeJsonObject();
  BuildHostStatusJson(fixture.context, false, status, Request("GET", {{"host", "127.0.0.1:17581"}}));
  EXPECT_EQ(ReadJsonStringMember(status, "url", "x"), "");
  EXPECT_EQ(ReadJsonStringMember(status, "networkError", ""), "Connect to Tailscale");
  EXPECT_EQ(ReadJsonStringMember(status, "lastSessionError", ""), "capture failed");
  EXPECT_EQ(ReadJsonStringMember(GetJsonMember(status, "direct"), "error", ""), fixture.directError);
}

TEST(HostStatusTest, DeviceRecordHasLanOnlyOnTheLoopbackServer) {
  StatusFixture fixture;
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "loopback");
    HttpRequest request = Request("GET", {});
    HttpResponse response;
    HandleDeviceGet(fixture.context, direct, request, response);
    EXPECT_EQ(response.status, 200);
    const JsonValue device = ParseJsonString(response.body);
    std::vector<std::string> expected = {"service", "name", "deviceType", "viewing"};
    if (!direct) expected.push_back("lan");
    EXPECT_EQ(KeysOf(device), expected);
    EXPECT_EQ(ReadJsonStringMember(device, "service", ""), "brindle");
  }
}

// The status of a host with a display, a tailnet peer and sessions opened through the offer route.
TEST(HostStatusTest, SessionsDisplaysCodecsAndTheLastSessionError) {
  test::ScopedMachineRoot root;
  StatusFixture fixture;
  fixture.tailnetStatus.ipv4 = "100.64.0.1";
  TailnetPeer peer;
  peer.key = "nPeer1";
  peer.dns = "phone.tail1.ts.net";
  peer.tailscaleIPs = {"100.64.0.9"};
  peer.curAddr = "192.168.1.20:41641";
  fixture.tailnetStatus.peers = {peer};
  DisplayInfo display;
  display.id = "DISPLAY1";
  display.desktopRect = RECT{0, 0, 2560, 1440};
  display.dpi = 144;
  fixture.displays = {display};
  const HttpRequest tailnet = Request("GET", {{"host", "box.tail1.ts.net:7443"}, {"x-forwarded-for", "100.64.0.9"}});
  auto offer = [&](const std::string& body) {
    HttpRequest request = tailnet;
    request.method = "POST";
    request.path = "/api/offer";
    request.body = body;
    HttpResponse response;
    HandleOfferRequest(fixture.sessionRoutes, false, request, response);
    return response;
  };
  auto status = [&] {
    JsonValue value = MakeJsonObject();
    BuildHostStatusJson(fixture.context, false, value, tailnet);
    return value;
  };

  EXPECT_EQ(offer(R"({"fps":60,"displayID":"DISPLAY1"})").status, 400);  // no sdp: FailOffer
  JsonValue before = status();
  EXPECT_EQ(ReadJsonStringMember(before, "lastSessionError", ""), "Missing sdp");
  EXPECT_TRUE(ReadJsonBoolMember(before, "screenRecording", false));
  EXPECT_EQ(SerializeJson(GetJsonMember(before, "codecs"), false), R"(["H264"])");
  EXPECT_EQ(SerializeJson(GetJsonMember(before, "displays"), false),
            R"([{"id":"DISPLAY1","name":"DISPLAY1","width":1707,"height":960,"pixelWidth":2560,"pixelHeight":1440,)"
            R"("refreshRate":60,"primary":false,"isVirtual":false,"canRestore":false,"gpu":"","hdr":false}])");

  JsonValue body = MakeJsonObject();
  SetJsonIntMember(body, "fps", 30);
  SetJsonStringMember(body, "displayID", "DISPLAY1");
  SetJsonStringMember(body, "sdp", rtc_test::StandardOffer());
  const HttpResponse opened = offer(SerializeJson(body, false));
  ASSERT_EQ(opened.status, 200) << opened.body;
  const std::string id = ReadJsonStringMember(ParseJson(opened.body), "sessionID", "");

  GetSessionSeams().probeHevcEncoderSupport = [] { return true; };
  fixture.hevcProbe.EncodingWorks();
  GetSessionSeams() = SessionSeams{};
  JsonValue after = status();
  EXPECT_EQ(SerializeJson(GetJsonMember(after, "codecs"), false), R"(["H265","H264"])");
  EXPECT_EQ(ReadJsonInt64Member(after, "connections", 0), 1);
  // The capture starts on a thread of its own: the paths it reports may be there already.
  JsonRef sessions = GetJsonMember(after, "sessions");
  ASSERT_EQ(GetJsonSize(sessions), 1u);
  std::erase_if(sessions->elements[0].get()->members,
                [](const JsonMember& member) { return member.key == "capture" || member.key == "colorConvert"; });
  EXPECT_EQ(SerializeJson(sessions, false),
            R"([{"id":")" + id + R"(","direct":false,"connectionState":"connecting","iceState":"checking",)"
            R"("width":0,"height":0,"fps":30,"framesEncoded":0,"peerId":"nPeer1","networkPath":"direct"}])");

  HttpRequest deviceRequest = tailnet;
  HttpResponse device;
  HandleDeviceGet(fixture.context, false, deviceRequest, device);
  EXPECT_TRUE(ReadJsonBoolMember(ParseJson(device.body), "viewing", false));
  deviceRequest.headers.back().second = "100.64.0.10";
  HandleDeviceGet(fixture.context, false, deviceRequest, device);
  EXPECT_FALSE(ReadJsonBoolMember(ParseJson(device.body), "viewing", true));
}

TEST(EscapeJsonForScriptTest, EndsNoScriptAndStaysJson) {
  const std::string json = "{\"name\":\"</script><b>&\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9\"}";
  const std::string escaped = EscapeJsonForScript(json);
  EXPECT_EQ(escaped, "{\"name\":\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\\u2028\\u2029\xC3\xA9\"}");
  EXPECT_EQ(ReadJsonStringMember(ParseJson(escaped), "name", ""), "</script><b>&\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9");
}

class IndexPageTest : public ::testing::Test {
 protected:
  void WritePage(const std::string& text) {
    std::ofstream(root_.path() / "index.html", std::ios::binary) << text;
    fixture_.webRoot = platform::WindowsPathFromLinux(root_.path().string());
  }
  // The reply with a streamed file's bytes moved into the body.
  HttpResponse Serve(bool direct, HttpRequest request) {
    HttpResponse response;
    ServeIndexPage(fixture_.context, direct, request, response);
    if (response.contentProvider) {
      std::string streamed;
      response.contentProvider([&](const char* bytes, std::size_t length) {
        streamed.append(bytes, length);
        return true;
      });
      response.body = std::move(streamed);
    }
    return response;
  }

  test::ScopedTempDir root_;
  StatusFixture fixture_;
};

constexpr char kPage[] = "<html><head><title>x</title></head><body><script src=\"a.js\"></script></body></html>";

TEST_F(IndexPageTest, LoopbackPageCarriesTheStatusBeforeTheFirstScript) {
  WritePage(kPage);
  HttpResponse response = Serve(false, Request("GET", {{"host", "127.0.0.1:17581"}}));
  EXPECT_EQ(response.status, 200);
  const std::string prefix = "<html><head><title>x</title></head><body><script>window.__brInitialStatus=";
  ASSERT_EQ(response.body.substr(0, prefix.size()), prefix);
  const std::size_t end = response.body.find(";</script><script src=\"a.js\">");
  ASSERT_NE(end, std::string::npos);
  const JsonValue injected = ParseJson(response.body.substr(prefix.size(), end - prefix.size()));
  EXPECT_TRUE(ReadJsonBoolMember(injected, "sameDevice", false));
}

TEST_F(IndexPageTest, NotInjectedForHeadWithoutScriptOrWithoutDirectCookie) {
  WritePage(kPage);
  EXPECT_EQ(Serve(false, Request("HEAD", {{"host", "127.0.0.1:17581"}})).body.find("__brInitialStatus"),
            std::string::npos);
  EXPECT_EQ(Serve(true, Request("GET", {{"host", "10.0.0.1:7444"}})).body.find("__brInitialStatus"),
            std::string::npos);
  HttpResponse withCookie = Serve(
      true, Request("GET", {{"host", "10.0.0.1:7444"},
                            {"cookie", "br_direct=" + DirectCookieValue(fixture_.directSettings.token)}}));
  EXPECT_NE(withCookie.body.find("__brInitialStatus"), std::string::npos);
  WritePage("<html>no scripts here</html>");
  EXPECT_EQ(Serve(false, Request("GET", {{"host", "127.0.0.1:17581"}})).body, "<html>no scripts here</html>");
}

TEST_F(IndexPageTest, DeviceNameCannotCloseTheScript) {
  WritePage(kPage);
  fixture_.lastSessionError = "</script><script>alert(1)</script>";
  HttpResponse response = Serve(false, Request("GET", {{"host", "127.0.0.1:17581"}}));
  EXPECT_NE(response.body.find("\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"), std::string::npos);
  EXPECT_EQ(response.body.find("alert(1)</script>"), std::string::npos);
}

}  // namespace
}  // namespace brindle
