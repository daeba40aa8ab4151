// The loopback-only settings routes: who may call them, how their bodies are read, and what
// POST "/api/direct" does to the listener, the passcode and the sessions opened through it.
#include "host/host_api_routes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/json_parser.h"
#include "foundation/system/login_and_update_settings.h"
#include "tests/host/host_state_fixture.h"
#include "tests/host/http/http_test_client.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

HttpRequest Local(std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.path = "/";
  request.remoteAddress = "127.0.0.1";
  request.headers = {{"host", "127.0.0.1:17581"}};
  request.body = std::move(body);
  return request;
}

HttpRequest Tailnet(std::string body) {
  HttpRequest request = Local(std::move(body));
  request.headers = {{"host", "box.tail1234.ts.net:7443"}, {"x-forwarded-for", "100.64.0.9"}};
  return request;
}

std::string ErrorText(const HttpResponse& response) {
  const JsonValue reply = ParseJsonString(response.body);
  return ReadJsonStringMember(reply, "error", "");
}

int FreePort() {
  test::RunningServer probe([](HttpServer&) {});
  return probe.port();
}

bool Accepts(int port) { return test::RawClient(port, 500).connected(); }

struct DirectRouteFixture : test::HostStateFixture {
  std::unique_ptr<HttpServer> server;
  std::thread thread;
  std::uint16_t port = 0;
  std::atomic<bool> failed{false};
  AuthAttempts attempts;
  std::mutex applyMutex;
  std::vector<DirectNetworkSettings> saved;
  DirectSettingsSaver save = [this](const DirectNetworkSettings& settings, std::string*) {
    saved.push_back(settings);
    return true;
  };
  DirectListenerContext listener{server, thread, port, failed, hostMutex, directSettings, directError, attempts, context,
                                save};
  ~DirectRouteFixture() { StopDirectServer(listener); }

  HttpResponse Post(const HttpRequest& request) {
    HttpRequest copy = request;
    HttpResponse response;
    HandleDirectPost(listener, applyMutex, copy, response);
    return response;
  }
  void AddSession(const std::string& id, bool direct) {
    sessions.push_back(SessionEntry{.sessionId = id, .clientAddress = "100.64.0.9", .direct = direct});
  }
  std::vector<std::string> SessionIds() {
    std::vector<std::string> ids;
    for (const SessionEntry& entry : sessions) ids.push_back(entry.sessionId);
    return ids;
  }
};

TEST(HostApiRoutesTest, SettingsComeOnlyFromTheLocalUser) {
  test::ScopedMachineRoot machine;
  test::HostStateFixture fixture;
  struct Case {
    HttpRequest request;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {Tailnet(R"({"skippedUpdateVersion": "9.9.9"})"), 403, "Local settings required"},
      {Local("{"), 400, "Invalid JSON body"},
      {Local(""), 400, "Invalid JSON body"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.request.body);
    HttpRequest request = item.request;
    HttpResponse response;
    HandleSettingsPost(fixture.context, request, response);
    EXPECT_EQ(response.status, item.status);
    EXPECT_EQ(ErrorText(response), item.error);
  }
  EXPECT_EQ(ReadSkippedUpdateVersion(), "");

  HttpRequest request = Local(R"({"skippedUpdateVersion": "9.9.9"})");
  HttpResponse response;
  HandleSettingsPost(fixture.context, request, response);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"ok":true})");
  EXPECT_EQ(ReadSkippedUpdateVersion(), "9.9.9");
}

TEST(HostApiRoutesTest, DirectRefusalsChangeNothing) {
  DirectRouteFixture fixture;
  constexpr char kPortText[] = "Direct port must be between 1024 and 65535 (excluding 7443 and 17581).";
  struct Case {
    HttpRequest request;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {Tailnet(R"({"enabled": true})"), 403, "Local access required."},
      {Local("not json"), 400, "Invalid JSON body"},
      {Local("[true]"), 400, "Expected a JSON object"},
      {Local(R"({"enabled": true, "port": 7443})"), 400, kPortText},
      {Local(R"({"enabled": true, "port": 17581})"), 400, kPortText},
      {Local(R"({"enabled": true, "port": 1023})"), 400, kPortText},
      {Local(R"({"enabled": true, "port": 65536})"), 400, kPortText},
      {Local(R"({"enabled": true, "port": -7444})"), 400, kPortText},
      {Local(R"({"enabled": true, "port": 18446744073709551615})"), 400, kPortText},
      {Local(R"({"enabled": true, "port": "7444"})"), 400, kPortText},
      {Local(R"({"enabled": true, "port": 7444.5})"), 400, kPortText},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.request.body);
    const HttpResponse response = fixture.Post(item.request);
    EXPECT_EQ(response.status, item.status);
    EXPECT_EQ(ErrorText(response), item.error);
  }
  EXPECT_FALSE(fixture.directSettings.enabled);
  EXPECT_TRUE(fixture.directSettings.token.empty());
  EXPECT_TRUE(fixture.saved.empty());
  EXPECT_EQ(fixture.server, nullptr);
}

TEST(HostApiRoutesTest, EnablingWithoutAPasscodeMakesOneAndListens) {
  DirectRouteFixture fixture;
  const int port = FreePort();
  const HttpResponse response =
      fixture.Post(Local(R"({"enabled": true, "port": )" + std::to_string(port) + "}"));
  ASSERT_EQ(response.status, 200) << response.body;
  const JsonValue reply = ParseJsonString(response.body);
  EXPECT_TRUE(ReadJsonBoolMember(reply, "enabled", false));
  EXPECT_EQ(ReadJsonInt64Member(reply, "port", 0), port);
  const std::string token = ReadJsonStringMember(reply, "token", "");
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_TRUE(IsJsonArray(FindJsonMember(reply, "urls")));
  EXPECT_EQ(fixture.directSettings.token, token);
  ASSERT_EQ(fixture.saved.size(), 1u);
  EXPECT_EQ(fixture.saved[0].token, token);
  EXPECT_TRUE(Accepts(port));
}

TEST(HostApiRoutesTest, DirectSessionsEndWhenTheirPasscodeOrListenerGoes) {
  struct Case {
    const char* name;
    std::string body;
    bool tokenChanges;
    std::vector<std::string> remaining;
  };
  const int port = FreePort();
  const int otherPort = [&] {
    int other = FreePort();
    while (other == port) other = FreePort();
    return other;
  }();
  const Case cases[] = {
      {"rotate", R"({"rotateToken": true})", true, {"tailnet"}},
      {"disable", R"({"enabled": false})", false, {"tailnet"}},
      {"move", R"({"port": )" + std::to_string(otherPort) + "}", false, {"direct", "tailnet"}},
      {"same", R"({"enabled": true})", false, {"direct", "tailnet"}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    DirectRouteFixture fixture;
    const DirectNetworkSettings running{true, static_cast<std::uint16_t>(port), std::string(32, 'a')};
    ASSERT_TRUE(ApplyDirectNetwork(fixture.listener, running, false, nullptr));
    fixture.AddSession("direct", true);
    fixture.AddSession("tailnet", false);

    const HttpResponse response = fixture.Post(Local(item.body));
    ASSERT_EQ(response.status, 200) << response.body;
    const std::string token = ReadJsonStringMember(ParseJsonString(response.body), "token", "");
    EXPECT_EQ(token != running.token, item.tokenChanges) << token;
    EXPECT_EQ(fixture.directSettings.token, token);
    EXPECT_EQ(fixture.SessionIds(), item.remaining);
  }
}

TEST(HostApiRoutesTest, AFailedApplyAnswers500AndKeepsTheSessions) {
  DirectRouteFixture fixture;
  test::RunningServer squatter([](HttpServer&) {});
  fixture.AddSession("direct", true);
  const HttpResponse response = fixture.Post(
      Local(R"({"enabled": true, "rotateToken": true, "port": )" + std::to_string(squatter.port()) + "}"));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(ErrorText(response), "Could not bind Direct Network port " + std::to_string(squatter.port()));
  EXPECT_FALSE(fixture.directSettings.enabled);
  EXPECT_EQ(fixture.SessionIds(), std::vector<std::string>{"direct"});
}

// An update manager over fakes: the check offers 9.9.9 while `offer` is set, and the install
// step records what it was given.
struct FakeUpdates {
  struct Install {
    bool relaunchPanel;
    int panelPid;
  };
  bool offer = true;
  std::vector<bool> forced;
  std::mutex installsMutex;
  std::vector<Install> installs;
  std::shared_ptr<UpdateManager> manager = CreateUpdateManager(UpdateManagerServices{
      .check =
          [this](const std::string&, bool force, const std::string&) {
            forced.push_back(force);
            UpdateCheckResult result{.ok = true, .available = offer, .currentVersion = "1.0.0"};
            if (offer) result.info = UpdateInfo{.version = "9.9.9", .notes = "Faster."};
            return result;
          },
      .apply =
          [this](const UpdateInfo&, bool relaunchPanel, int panelPid, const UpdatePhaseCallback&,
                 const UpdateProgressCallback&) {
            std::lock_guard lock(installsMutex);
            installs.push_back({relaunchPanel, panelPid});
            return UpdateApplyResult{.ok = false, .error = "stopped by the test"};
          },
      .tickCountMs = [] { return std::uint64_t{1000000}; },
      .currentVersion = "1.0.0"});
};

struct UpdateRouteFixture : test::HostStateFixture {
  explicit UpdateRouteFixture(FakeUpdates& updates) { updateManager = updates.manager; }
};

HttpResponse CheckUpdate(UpdateRouteFixture& fixture, HttpRequest request, bool direct = false) {
  HttpResponse response;
  HandleUpdateCheckPost(fixture.context, direct, request, response);
  return response;
}

HttpResponse InstallUpdate(UpdateRouteFixture& fixture, HttpRequest request, bool direct = false) {
  HttpResponse response;
  HandleUpdateInstallPost(fixture.context, direct, request, response);
  return response;
}

TEST(HostApiRoutesTest, UpdateChecksComeOnlyFromTheLocalUser) {
  test::ScopedMachineRoot machine;
  FakeUpdates updates;
  UpdateRouteFixture fixture(updates);
  for (const auto& [name, response] : {std::pair{"tailnet", CheckUpdate(fixture, Tailnet("{}"))},
                                       std::pair{"direct", CheckUpdate(fixture, Local("{}"), true)}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(response.status, 403);
    EXPECT_EQ(ErrorText(response), "Local access required.");
  }
  EXPECT_TRUE(updates.forced.empty());

  const HttpResponse response = CheckUpdate(fixture, Local(""));
  ASSERT_EQ(response.status, 200);
  const JsonValue reply = ParseJsonString(response.body);
  EXPECT_TRUE(ReadJsonBoolMember(reply, "ok", false));
  EXPECT_TRUE(ReadJsonBoolMember(reply, "updateAvailable", false));
  EXPECT_EQ(ReadJsonStringMember(reply, "currentVersion", ""), "1.0.0");
  EXPECT_EQ(ReadJsonStringMember(reply, "error", "absent"), "");
  JsonRef update = FindJsonMember(reply, "update");
  EXPECT_EQ(ReadJsonStringMember(update, "state", ""), "available");
  EXPECT_EQ(ReadJsonStringMember(update, "available", ""), "9.9.9");
  EXPECT_EQ(ReadJsonStringMember(update, "notes", ""), "Faster.");

  // "manual" is true unless an object body says otherwise.
  CheckUpdate(fixture, Local("[false]"));
  CheckUpdate(fixture, Local(R"({"manual": false})"));
  CheckUpdate(fixture, Local(R"({"manual": true})"));
  EXPECT_EQ(updates.forced, (std::vector<bool>{true, true, false, true}));
}

TEST(HostApiRoutesTest, AnInstallTakesOptionsOnlyFromTheLocalUser) {
  test::ScopedMachineRoot machine;
  FakeUpdates updates;
  UpdateRouteFixture fixture(updates);
  const std::string options = R"({"relaunchPanel": true, "panelPid": 4321})";
  struct Case {
    const char* name;
    HttpRequest request;
    bool direct;
    FakeUpdates::Install expected;
  };
  const Case cases[] = {
      {"tailnet", Tailnet(options), false, {false, 0}},
      {"direct", Local(options), true, {false, 0}},
      {"local", Local(options), false, {true, 4321}},
      {"local, negative pid", Local(R"({"relaunchPanel": true, "panelPid": -5})"), false, {true, 0}},
      {"local, pid out of range", Local(R"({"panelPid": 4294967297})"), false, {false, 0}},
      {"local, not an object", Local("[true]"), false, {false, 0}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    updates.offer = true;
    CheckUpdate(fixture, Local("{}"));
    const HttpResponse response = InstallUpdate(fixture, item.request, item.direct);
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_TRUE(FindJsonMember(ParseJsonString(response.body), "update"));
    WaitForUpdateThreads(updates.manager->threads);
    std::lock_guard lock(updates.installsMutex);
    ASSERT_FALSE(updates.installs.empty());
    EXPECT_EQ(updates.installs.back().relaunchPanel, item.expected.relaunchPanel);
    EXPECT_EQ(updates.installs.back().panelPid, item.expected.panelPid);
  }

  updates.offer = false;
  CheckUpdate(fixture, Local("{}"));
  const HttpResponse none = InstallUpdate(fixture, Tailnet("{}"));
  EXPECT_EQ(none.status, 409);
  EXPECT_EQ(ErrorText(none), "No update available.");
}

}  // namespace
}  // namespace brindle
