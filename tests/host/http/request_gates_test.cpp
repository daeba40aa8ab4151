#include "host/http/request_gates.h"

#include <gtest/gtest.h>

#include "foundation/json_parser.h"
#include "host/http/direct_cookie.h"

namespace brindle {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

HttpRequest MakeRequest(std::string method, std::string path, Headers headers, int remotePort = 50000) {
  HttpRequest request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.remoteAddress = "127.0.0.1";
  request.remotePort = remotePort;
  for (auto& [name, value] : headers) {
    if (name == "content-length") request.contentLength = std::stoull(value);
    request.headers.emplace_back(name, value);
  }
  return request;
}

std::string ErrorOf(const HttpResponse& response) {
  return ReadJsonStringMember(ParseJsonString(response.body), "error", "");
}

bool AuthRequiredOf(const HttpResponse& response) {
  return ReadJsonBoolMember(ParseJsonString(response.body), "authRequired", false);
}

constexpr int kTailscaledPort = 40001;  // the client port the fake reports as Tailscale's

struct TailnetFixture {
  std::mutex hostMutex;
  TailnetStatus status;
  TailnetGateContext context;
  TailnetFixture() {
    status.host = "box.tail1.ts.net:7443";
    status.addresses = {"100.64.0.1"};
    TailnetPeer peer;
    peer.tailscaleIPs = {"100.64.0.9", "fd7a::9"};
    status.peers.push_back(peer);
    context.port = 17581;
    context.hostMutex = &hostMutex;
    context.tailnetStatus = &status;
    context.isTailscaledPeer = [](int clientPort, int serverPort) {
      return clientPort == kTailscaledPort && serverPort == 17581;
    };
    context.isLocalRequest = [this](const HttpRequest& request) {
      return IsLocalRequest(request, "127.0.0.1:17581", context.port, context.isTailscaledPeer);
    };
  }
};

struct GateCase {
  const char* name;
  const char* method;
  const char* path;
  Headers headers;
  int remotePort;
  bool pass;
  int status;  // when refused
  const char* error;
};

TEST(TailnetGateTest, Table) {
  const std::string local = "127.0.0.1:17581";
  const std::string tailnet = "box.tail1.ts.net:7443";
  const GateCase cases[] = {
      {"local get", "GET", "/api/status", {{"host", local}}, 50000, true, 0, ""},
      {"local post without origin", "POST", "/api/x", {{"host", local}}, 50000, false, 403,
       "Private same-origin connection required"},
      {"local post localhost origin", "POST", "/api/x", {{"host", local}, {"origin", "http://localhost:17581"}}, 50000,
       false, 403, "Private same-origin connection required"},
      {"local post own origin", "POST", "/api/x", {{"host", local}, {"origin", "http://127.0.0.1:17581"}}, 50000, true,
       0, ""},
      {"local host with forwarded header", "GET", "/", {{"host", local}, {"x-forwarded-for", "100.64.0.9"}}, 50000,
       false, 403, "Private same-origin connection required"},
      {"local headers from tailscaled", "GET", "/api/status", {{"host", local}}, kTailscaledPort, false, 403,
       "Private same-origin connection required"},
      {"wrong host", "GET", "/", {{"host", "localhost:17581"}}, 50000, false, 403,
       "Private same-origin connection required"},
      {"tailnet peer get", "GET", "/", {{"host", tailnet}, {"x-forwarded-for", "1.2.3.4, 100.64.0.9"}},
       kTailscaledPort, true, 0, ""},
      {"tailnet own address", "GET", "/", {{"host", tailnet}, {"x-forwarded-for", " 100.64.0.1 "}}, kTailscaledPort,
       true, 0, ""},
      {"tailnet peer not from tailscaled", "GET", "/", {{"host", tailnet}, {"x-forwarded-for", "100.64.0.9"}}, 50000,
       false, 403, "Private same-origin connection required"},
      {"tailnet stranger", "GET", "/", {{"host", tailnet}, {"x-forwarded-for", "100.64.0.77"}}, kTailscaledPort, false,
       403, "Private same-origin connection required"},
      {"tailnet wrong host", "GET", "/", {{"host", "other:7443"}, {"x-forwarded-for", "100.64.0.9"}}, kTailscaledPort,
       false, 403, "Private same-origin connection required"},
      {"tailnet post https origin", "POST", "/api/x",
       {{"host", tailnet}, {"x-forwarded-for", "100.64.0.9"}, {"origin", "https://" + tailnet}}, kTailscaledPort, true,
       0, ""},
      {"tailnet post origin other case", "POST", "/api/x",
       {{"host", tailnet}, {"x-forwarded-for", "100.64.0.9"}, {"origin", "https://BOX.tail1.ts.net:7443"}},
       kTailscaledPort, false, 403, "Private same-origin connection required"},
      {"tailnet post http origin", "POST", "/api/x",
       {{"host", tailnet}, {"x-forwarded-for", "100.64.0.9"}, {"origin", "http://" + tailnet}}, kTailscaledPort, false,
       403, "Private same-origin connection required"},
      {"funnel", "GET", "/", {{"host", tailnet}, {"x-forwarded-for", "100.64.0.9"}, {"tailscale-funnel-request", "?1"}},
       kTailscaledPort, false, 403, "Private same-origin connection required"},
      {"local funnel", "GET", "/", {{"host", local}, {"tailscale-funnel-request", "?1"}}, 50000, false, 403,
       "Private same-origin connection required"},
      {"local post too large", "POST", "/api/x",
       {{"host", local}, {"origin", "http://127.0.0.1:17581"}, {"content-length", "524289"}}, 50000, false, 413,
       "Request body too large"},
  };
  TailnetFixture fixture;
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = MakeRequest(c.method, c.path, c.headers, c.remotePort);
    HttpResponse response;
    EXPECT_EQ(TailnetGate(fixture.context, request, response), c.pass);
    if (!c.pass) {
      EXPECT_EQ(response.status, c.status);
      EXPECT_EQ(ErrorOf(response), c.error);
    }
  }
}

// The gate and the status builder (which asks IsLocalRequest again) share one answer per request.
TEST(TailnetGateTest, AsksThePeerCheckOncePerRequest) {
  TailnetFixture fixture;
  int asked = 0;
  fixture.context.isTailscaledPeer = [&asked](int clientPort, int) {
    ++asked;
    return clientPort == kTailscaledPort;
  };
  for (const int remotePort : {50000, kTailscaledPort}) {
    SCOPED_TRACE(remotePort);
    asked = 0;
    HttpRequest request = MakeRequest("GET", "/api/status", {{"host", "127.0.0.1:17581"}}, remotePort);
    HttpResponse response;
    EXPECT_EQ(TailnetGate(fixture.context, request, response), remotePort != kTailscaledPort);
    EXPECT_EQ(fixture.context.isLocalRequest(request), remotePort != kTailscaledPort);
    EXPECT_EQ(asked, 1);
  }
}

TEST(BodyLimitGateTest, Table) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    Headers headers;
    bool pass;
    int status;
    const char* error;
  } cases[] = {
      {"get passes", "GET", "/x", {{"content-length", "99999999"}}, true, 0, ""},
      {"clipboard at limit", "POST", "/api/clipboard", {{"content-length", "4194304"}}, true, 0, ""},
      {"clipboard over limit", "POST", "/api/clipboard", {{"content-length", "4194305"}}, false, 413,
       "Request body too large"},
      {"other at limit", "POST", "/api/x", {{"content-length", "524288"}}, true, 0, ""},
      {"other over limit", "POST", "/api/x", {{"content-length", "524289"}}, false, 413, "Request body too large"},
      {"chunked", "POST", "/api/x", {{"transfer-encoding", "chunked"}}, false, 411,
       "Chunked transfer encoding is not supported on this endpoint"},
      {"blank transfer encoding", "POST", "/api/x", {{"transfer-encoding", " \t"}}, true, 0, ""},
      {"chunked upload", "POST", "/api/files/upload", {{"transfer-encoding", "chunked"}}, true, 0, ""},
      {"delete over limit", "DELETE", "/api/x", {{"content-length", "524289"}}, false, 413, "Request body too large"},
      {"login at limit", "POST", "/api/auth", {{"content-length", "4096"}}, true, 0, ""},
      {"login over limit", "POST", "/api/auth", {{"content-length", "4097"}}, false, 413, "Request body too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = MakeRequest(c.method, c.path, c.headers);
    HttpResponse response;
    EXPECT_EQ(BodyLimitGate(request, response), c.pass);
    if (!c.pass) {
      EXPECT_EQ(response.status, c.status);
      EXPECT_EQ(ErrorOf(response), c.error);
    }
  }
}

struct DirectFixture {
  std::mutex hostMutex;
  DirectNetworkSettings settings{true, 7444, "0123456789abcdef0123456789abcdef"};
  AuthAttempts attempts;
  AuthClock::time_point now = AuthClock::time_point(std::chrono::hours(1000));
  DirectGateContext context;
  DirectFixture() {
    context.hostMutex = &hostMutex;
    context.directSettings = &settings;
    context.authAttempts = &attempts;
    context.now = [this] { return now; };
  }
  std::string Cookie() const { return "br_direct=" + DirectCookieValue(settings.token); }
};

TEST(DirectNetworkGateTest, Table) {
  const std::string host = "192.168.1.5:7444";
  const std::string origin = "http://" + host;
  DirectFixture fixture;
  const std::string cookie = fixture.Cookie();
  const GateCase cases[] = {
      {"page without cookie", "GET", "/index.html", {{"host", host}}, 0, true, 0, ""},
      {"api without cookie", "GET", "/api/status", {{"host", host}}, 0, false, 401, "Authentication required."},
      {"api with cookie", "GET", "/api/status", {{"host", host}, {"cookie", "a=b; " + cookie}}, 0, true, 0, ""},
      {"api with cookie after other br_direct-like name", "GET", "/api/status",
       {{"host", host}, {"cookie", "br_directx=1; " + cookie}}, 0, true, 0, ""},
      {"api with wrong cookie", "GET", "/api/status", {{"host", host}, {"cookie", "br_direct=00"}}, 0, false, 401,
       "Authentication required."},
      {"first br_direct decides", "GET", "/api/status",
       {{"host", host}, {"cookie", "br_direct=00; " + cookie}}, 0, false, 401, "Authentication required."},
      {"token on api path ignored", "GET", "/api/status?token=x", {{"host", host}}, 0, false, 401,
       "Authentication required."},
      {"local-only route", "GET", "/api/direct", {{"host", host}, {"cookie", cookie}}, 0, false, 403,
       "Local access required."},
      {"settings route", "POST", "/api/settings", {{"host", host}, {"cookie", cookie}, {"origin", origin}}, 0, false,
       403, "Local access required."},
      {"peers route", "GET", "/api/peers", {{"host", host}}, 0, false, 403, "Local access required."},
      {"funnel", "GET", "/", {{"host", host}, {"tailscale-funnel-request", "?1"}}, 0, false, 403,
       "Direct connection required."},
      {"no host", "GET", "/", {}, 0, false, 403, "Direct connection required."},
      {"write without origin", "POST", "/api/x", {{"host", host}, {"cookie", cookie}}, 0, false, 403,
       "Open this action from Brindle."},
      {"write with origin other case", "POST", "/api/x",
       {{"host", host}, {"cookie", cookie}, {"origin", "HTTP://192.168.1.5:7444"}}, 0, true, 0, ""},
      {"write chunked", "POST", "/api/x",
       {{"host", host}, {"cookie", cookie}, {"origin", origin}, {"transfer-encoding", "chunked"}}, 0, false, 411,
       "Chunked transfer encoding is not supported on this endpoint"},
      {"auth post without cookie", "POST", "/api/auth", {{"host", host}, {"origin", origin}}, 0, true, 0, ""},
      {"auth post wrong origin", "POST", "/api/auth", {{"host", host}, {"origin", "http://evil"}}, 0, false, 403,
       "Open this action from Brindle."},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.path;
    HttpRequest request = MakeRequest(c.method, path.substr(0, path.find('?')), c.headers);
    if (path.find("?token=") != std::string::npos) request.query.emplace_back("token", path.substr(path.find('=') + 1));
    HttpResponse response;
    EXPECT_EQ(DirectNetworkGate(fixture.context, request, response), c.pass);
    if (!c.pass) {
      EXPECT_EQ(response.status, c.status);
      EXPECT_EQ(ErrorOf(response), c.error);
      EXPECT_EQ(AuthRequiredOf(response), c.status == 401 || c.status == 429);
    }
  }
}

TEST(DirectNetworkGateTest, DisabledOrWithoutPasscode) {
  for (bool enabled : {false, true}) {
    DirectFixture fixture;
    fixture.settings.enabled = enabled;
    if (enabled) fixture.settings.token.clear();
    HttpRequest request = MakeRequest("GET", "/", {{"host", "h:7444"}});
    HttpResponse response;
    EXPECT_FALSE(DirectNetworkGate(fixture.context, request, response));
    EXPECT_EQ(response.status, 403);
    EXPECT_EQ(ErrorOf(response), "Direct Network is disabled.");
  }
}

std::string HeaderOf(const HttpResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "";
}

HttpRequest ShareLink(const std::string& path, const std::string& token) {
  HttpRequest request = MakeRequest("GET", path, {{"host", "10.0.0.2:7444"}});
  request.remoteAddress = "10.0.0.3";
  request.query.emplace_back("token", token);
  return request;
}

TEST(DirectNetworkGateTest, ShareLinkToPageSetsCookieAndPasses) {
  DirectFixture fixture;
  for (const char* path : {"/", "/index.html", "/display/2"}) {
    SCOPED_TRACE(path);
    HttpRequest request = ShareLink(path, fixture.settings.token);
    HttpResponse response;
    EXPECT_TRUE(DirectNetworkGate(fixture.context, request, response));
    EXPECT_EQ(HeaderOf(response, "Set-Cookie"), fixture.Cookie() + "; HttpOnly; SameSite=Lax; Path=/");
    EXPECT_EQ(HeaderOf(response, "Cache-Control"), "no-store");
    EXPECT_EQ(HeaderOf(response, "Referrer-Policy"), "no-referrer");
  }
}

TEST(DirectNetworkGateTest, ShareLinkElsewhereRedirectsWithoutTheQuery) {
  const std::pair<const char*, const char*> cases[] = {
      {"/files", "/files"}, {"//evil.example/x", "/"}, {"/a\\b", "/"}, {"/x/y", "/x/y"}};
  DirectFixture fixture;
  for (const auto& [path, location] : cases) {
    SCOPED_TRACE(path);
    HttpRequest request = ShareLink(path, fixture.settings.token);
    HttpResponse response;
    EXPECT_FALSE(DirectNetworkGate(fixture.context, request, response));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(HeaderOf(response, "Location"), location);
    EXPECT_EQ(HeaderOf(response, "X-Frame-Options"), "DENY");
    EXPECT_FALSE(HeaderOf(response, "Set-Cookie").empty());
    EXPECT_EQ(response.body, "");
  }
}

TEST(DirectNetworkGateTest, WrongShareLinkCountsAsFailedAttempt) {
  DirectFixture fixture;
  HttpRequest request = ShareLink("/files", "wrong");
  HttpResponse response;
  EXPECT_TRUE(DirectNetworkGate(fixture.context, request, response));  // served as if no token
  EXPECT_EQ(HeaderOf(response, "Set-Cookie"), "");
  ASSERT_EQ(fixture.attempts["10.0.0.3"].size(), 1u);
}

HttpResponse PostAuth(DirectFixture& fixture, const std::string& body, const char* address = "10.0.0.3") {
  HttpRequest request = MakeRequest("POST", "/api/auth", {});
  request.remoteAddress = address;
  request.body = body;
  HttpResponse response;
  HandleAuthPost(fixture.context, request, response);
  return response;
}

TEST(HandleAuthPostTest, Replies) {
  DirectFixture fixture;
  HttpResponse missing = PostAuth(fixture, "{}");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(ErrorOf(missing), "Enter the passcode to connect.");
  EXPECT_TRUE(AuthRequiredOf(missing));
  EXPECT_TRUE(fixture.attempts.empty());

  HttpResponse wrong = PostAuth(fixture, R"({"token":""})");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(ErrorOf(wrong), "Incorrect passcode.");
  EXPECT_EQ(fixture.attempts["10.0.0.3"].size(), 1u);

  HttpResponse right = PostAuth(fixture, R"({"token":"  )" + fixture.settings.token + R"( "})");
  EXPECT_EQ(right.status, 200);
  EXPECT_EQ(right.body, R"({"ok":true})");
  EXPECT_EQ(HeaderOf(right, "Set-Cookie"), DirectCookieHeader(fixture.settings.token));
  EXPECT_EQ(fixture.attempts.count("10.0.0.3"), 0u);
}

TEST(HandleAuthPostTest, FiveFailuresLockOutUntilTheFirstAgesOut) {
  DirectFixture fixture;
  const auto start = fixture.now;
  for (int i = 0; i < 5; ++i) {
    fixture.now = start + std::chrono::seconds(i);
    EXPECT_EQ(PostAuth(fixture, R"({"token":"bad"})").status, 401);
  }
  const std::string right = R"({"token":")" + fixture.settings.token + R"("})";
  fixture.now = start + std::chrono::seconds(59);
  HttpResponse locked = PostAuth(fixture, right);
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(ErrorOf(locked), "Too many failed attempts. Try again in a minute.");
  EXPECT_TRUE(AuthRequiredOf(locked));
  // Another client is not affected.
  EXPECT_EQ(PostAuth(fixture, right, "10.0.0.4").status, 200);
  // The share link is limited by the same records.
  HttpRequest link = ShareLink("/", fixture.settings.token);
  HttpResponse linkResponse;
  EXPECT_FALSE(DirectNetworkGate(fixture.context, link, linkResponse));
  EXPECT_EQ(linkResponse.status, 429);

  fixture.now = start + std::chrono::seconds(60);
  EXPECT_EQ(PostAuth(fixture, right).status, 200);
}

TEST(AuthAttemptsTest, PruneDropsAgedAttemptsAndEmptyClients) {
  std::mutex hostMutex;
  const AuthClock::time_point t0(std::chrono::hours(5));
  AuthAttempts attempts{{"a", {t0, t0 + std::chrono::seconds(30)}}, {"b", {t0}}};
  PruneAuthAttempts(hostMutex, attempts, t0 + std::chrono::seconds(59));
  EXPECT_EQ(attempts.size(), 2u);
  PruneAuthAttempts(hostMutex, attempts, t0 + std::chrono::seconds(60));
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts["a"].size(), 1u);
  PruneAuthAttempts(hostMutex, attempts, t0 + std::chrono::seconds(90));
  EXPECT_TRUE(attempts.empty());
}

TEST(DirectCookieTest, ValueIsSha256HexOfThePasscode) {
  // SHA-256("abc"), FIPS 180-2 appendix B.1.
  EXPECT_EQ(DirectCookieValue("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  HttpRequest request = MakeRequest("GET", "/", {{"cookie", "br_direct=" + DirectCookieValue("abc")}});
  EXPECT_TRUE(HasValidDirectCookie(request, "abc"));
  EXPECT_FALSE(HasValidDirectCookie(request, "abd"));  // rotated passcode
  EXPECT_FALSE(HasValidDirectCookie(request, ""));
}

TEST(ClientAddressTest, ForwardedAndPeer) {
  HttpRequest request = MakeRequest("GET", "/", {{"x-forwarded-for", "1.1.1.1, \t100.64.0.9\r\n"}});
  request.remoteAddress = "";
  EXPECT_EQ(ForwardedClientAddress(request), "100.64.0.9");
  EXPECT_EQ(RequestClientAddress(false, request), "100.64.0.9");
  EXPECT_EQ(RequestClientAddress(true, request), "unknown");
  EXPECT_EQ(ForwardedClientAddress(MakeRequest("GET", "/", {})), "");
  EXPECT_TRUE(OriginMatches("HTTP://A:1", "http://a:1"));
  EXPECT_FALSE(OriginMatches("", ""));
}

}  // namespace
}  // namespace brindle
