#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/host_maintenance.h"
#include "tests/host/host_state_fixture.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

using namespace std::chrono_literals;

// The real loop over the host's shared state, with a tailnet query that answers at once.
struct LoopFixture : test::HostStateFixture {
  test::ScopedMachineRoot root;
  std::atomic<bool> stopFlag{false};
  const TailnetRefreshContext tailnetRefresh{hostMutex, tailnetStatus, stopFlag, [] { return TailscaleStatus{}; }};
  std::unique_ptr<HttpServer> directServer;
  std::thread directThread;
  std::uint16_t directPort = 0;
  std::atomic<bool> directFailed{false};
  AuthAttempts authAttempts;
  const DirectSettingsSaver saveSettings = [](const DirectNetworkSettings&, std::string*) { return true; };
  const DirectListenerContext directListener{directServer, directThread, directPort,   directFailed, hostMutex,
                                             directSettings, directError, authAttempts, context,      saveSettings};
  std::mutex directApplyMutex;
  HttpServer loopbackServer;
  const HostMaintenanceContext maintenance{.stopFlag = stopFlag,
                                           .tailnetRefresh = tailnetRefresh,
                                           .hostMutex = hostMutex,
                                           .sessions = sessions,
                                           .hevcProbe = hevcProbe,
                                           .lastSessionError = lastSessionError,
                                           .lastSessionErrorAt = lastSessionErrorAt,
                                           .displayModesDirty = displayModesDirty,
                                           .idleSince = idleSince,
                                           .captureTargets = captureTargets,
                                           .directFailed = directFailed,
                                           .directApplyMutex = directApplyMutex,
                                           .directListener = directListener,
                                           .authAttempts = authAttempts,
                                           .tailnetStatus = tailnetStatus,
                                           .loopbackServer = loopbackServer,
                                           .updateManager = updateManager,
                                           .transfer = transferContext};

  bool IdleMarkerSet() {
    std::lock_guard lock(hostMutex);
    return idleSince.has_value();
  }
};

TEST(HostMaintenanceLoopTest, ASessionInsertedBetweenTicksKeepsTheIdleMarkerClear) {
  LoopFixture fixture;
  std::jthread loop([&](std::stop_token token) { HostMaintenanceLoop(fixture.maintenance, token); });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!fixture.IdleMarkerSet() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fixture.IdleMarkerSet());  // the first poll found no session

  DisplayInfo display;
  display.id = "DISPLAY1";
  display.desktopRect = RECT{0, 0, 1280, 720};
  auto session = std::make_shared<RemoteSession>(fixture.hevcProbe, display, 30, 10000000, false);
  {
    // What an offer does when it lists its session.
    std::lock_guard lock(fixture.hostMutex);
    fixture.sessions.push_back(SessionEntry{"S1", "100.64.0.2", "DISPLAY1", "100.64.0.1", false, session});
    fixture.idleSince.reset();
  }
  session.reset();
  std::this_thread::sleep_for(1500ms);  // more than one poll of the sessions
  EXPECT_FALSE(fixture.IdleMarkerSet());
  {
    std::lock_guard lock(fixture.hostMutex);
    EXPECT_EQ(fixture.sessions.size(), 1u);  // alive: not yet 40 s without a connection
  }
  fixture.stopFlag = true;
  loop.join();
}

}  // namespace
}  // namespace brindle
