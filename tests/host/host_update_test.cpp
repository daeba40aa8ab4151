// The host's side of updates: the status's "update" object for every state, the device list
// refreshing the check at most every 30 minutes.
#include <gtest/gtest.h>

#include <atomic>

#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "host/host_status.h"
#include "host/peers_route.h"
#include "tests/host/host_state_fixture.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

TEST(HostUpdateStatusTest, TheUpdateObjectForEachState) {
  struct Case {
    const char* name;
    UpdateStatus status;
    std::string json;
  } cases[] = {
      {"idle hides the rest", {"1.0.0", "2.0.0", "notes", kUpdateIdle, 0.5, "old"},
       R"({"current":"1.0.0","state":"idle"})"},
      {"available with notes", {"1.0.0", "2.0.0", "New", kUpdateAvailable, 0, ""},
       R"({"current":"1.0.0","state":"available","available":"2.0.0","notes":"New"})"},
      {"downloading, progress clamped", {"1.0.0", "2.0.0", "", kUpdateDownloading, 1.5, ""},
       R"({"current":"1.0.0","state":"downloading","progress":1,"available":"2.0.0"})"},
      {"verifying", {"1.0.0", "2.0.0", "", kUpdateVerifying, 1, ""},
       R"({"current":"1.0.0","state":"verifying","available":"2.0.0"})"},
      {"installing", {"1.0.0", "2.0.0", "", kUpdateInstalling, 1, ""},
       R"({"current":"1.0.0","state":"installing","available":"2.0.0"})"},
      {"error with its text", {"1.0.0", "2.0.0", "", kUpdateError, 0, "SHA-256 verification failed"},
       R"({"current":"1.0.0","state":"error","error":"SHA-256 verification failed","available":"2.0.0"})"},
      {"error without text", {"1.0.0", "", "", kUpdateError, 0, ""}, R"({"current":"1.0.0","state":"error"})"},
      {"an unknown state reads idle", {"1.0.0", "2.0.0", "", static_cast<UpdateState>(9), 0, ""},
       R"({"current":"1.0.0","state":"idle","available":"2.0.0"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonValue object = MakeJsonObject();
    WriteUpdateStatusJson(object, c.status);
    EXPECT_EQ(SerializeJson(object, false), c.json);
  }
}

HttpRequest LocalGet() {
  HttpRequest request;
  request.method = "GET";
  request.path = "/api/peers";
  request.remoteAddress = "127.0.0.1";
  request.headers = {{"host", "127.0.0.1:17581"}};
  return request;
}

TEST(HostUpdateStatusTest, TheDeviceListRefreshesTheCheckAtMostEveryThirtyMinutes) {
  test::ScopedMachineRoot machine;
  test::HostStateFixture fixture;
  std::atomic<int> checks{0};
  std::atomic<std::uint64_t> now{10'000'000};
  fixture.updateManager = CreateUpdateManager(UpdateManagerServices{
      .check = [&](const std::string&, bool, const std::string&) {
        ++checks;
        return UpdateCheckResult{.ok = true, .currentVersion = "1.0.0"};
      },
      .apply = nullptr,
      .tickCountMs = [&] { return now.load(); },
      .currentVersion = "1.0.0"});
  const auto state = std::make_shared<PeerDiscoveryState>();
  const std::atomic<bool> stop{false};
  for (std::uint64_t minutes : {0, 29, 31}) {
    now = 10'000'000 + minutes * 60'000;
    HttpRequest request = LocalGet();
    HttpResponse response;
    HandlePeersGet(fixture.context, *state, stop, request, response);
    WaitForUpdateThreads(fixture.updateManager->threads);
  }
  EXPECT_EQ(checks.load(), 2);  // at 0 and at 31 minutes

  HttpRequest tailnet = LocalGet();
  tailnet.headers = {{"host", "box.tail1234.ts.net:7443"}, {"x-forwarded-for", "100.64.0.9"}};
  now = 10'000'000 + 120 * 60'000;
  HttpResponse refused;
  HandlePeersGet(fixture.context, *state, stop, tailnet, refused);
  WaitForUpdateThreads(fixture.updateManager->threads);
  EXPECT_EQ(checks.load(), 2);  // a request that is not local starts nothing
}

}  // namespace
}  // namespace brindle
