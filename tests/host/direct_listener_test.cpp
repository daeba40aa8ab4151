#include "host/direct_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/host/host_state_fixture.h"
#include "tests/host/http/http_test_client.h"

namespace brindle {
namespace {

int FreePort() {
  test::RunningServer probe([](HttpServer&) {});
  return probe.port();
}

bool Accepts(int port) { return test::RawClient(port, 500).connected(); }

struct DirectFixture : test::HostStateFixture {
  std::unique_ptr<HttpServer> server;
  std::thread thread;
  std::uint16_t port = 0;
  std::atomic<bool> failed{false};
  AuthAttempts attempts;
  int saves = 0;
  DirectSettingsSaver save = [this](const DirectNetworkSettings&, std::string*) { return ++saves, true; };
  DirectListenerContext listener{server, thread, port, failed, hostMutex, directSettings, directError, attempts, context,
                                save};
  ~DirectFixture() { StopDirectServer(listener); }
};

DirectNetworkSettings Enabled(int port) { return {true, static_cast<std::uint16_t>(port), "abc"}; }

TEST(DirectListenerTest, PortSwitchLeavesNoMomentWithoutAListener) {
  DirectFixture fixture;
  const int first = FreePort();
  int second = FreePort();
  while (second == first) second = FreePort();
  ASSERT_TRUE(ApplyDirectNetwork(fixture.listener, Enabled(first), false, nullptr));
  ASSERT_TRUE(Accepts(first));

  // A client keeps knocking on both ports while the listener moves.
  std::atomic<bool> moving{true};
  std::atomic<int> gaps{0};
  std::thread knocker([&] {
    while (moving) {
      if (!Accepts(first) && !Accepts(second)) ++gaps;
    }
  });
  std::string error;
  const bool moved = ApplyDirectNetwork(fixture.listener, Enabled(second), true, &error);
  moving = false;
  knocker.join();
  ASSERT_TRUE(moved) << error;
  EXPECT_EQ(gaps.load(), 0);
  EXPECT_TRUE(Accepts(second));
  EXPECT_FALSE(Accepts(first));
  EXPECT_EQ(fixture.port, second);
  EXPECT_EQ(fixture.directSettings.port, second);
  EXPECT_EQ(fixture.saves, 1);
}

TEST(DirectListenerTest, BusyPortKeepsTheRunningListenerAndSaysWhy) {
  DirectFixture fixture;
  const int first = FreePort();
  ASSERT_TRUE(ApplyDirectNetwork(fixture.listener, Enabled(first), false, nullptr));
  test::RunningServer squatter([](HttpServer&) {});
  std::string error;
  EXPECT_FALSE(ApplyDirectNetwork(fixture.listener, Enabled(squatter.port()), false, &error));
  const std::string expected = "Could not bind Direct Network port " + std::to_string(squatter.port());
  EXPECT_EQ(error, expected);
  EXPECT_EQ(fixture.directError, expected);
  EXPECT_EQ(fixture.port, first);
  EXPECT_TRUE(Accepts(first));
}

TEST(DirectListenerTest, DisablingStopsAndAFailedSaveChangesNothing) {
  DirectFixture fixture;
  const int first = FreePort();
  ASSERT_TRUE(ApplyDirectNetwork(fixture.listener, Enabled(first), false, nullptr));
  fixture.save = [](const DirectNetworkSettings&, std::string* error) {
    *error = "disk full";
    return false;
  };
  std::string error;
  EXPECT_FALSE(ApplyDirectNetwork(fixture.listener, DirectNetworkSettings{}, true, &error));
  EXPECT_EQ(error, "disk full");
  EXPECT_TRUE(Accepts(first));

  EXPECT_TRUE(ApplyDirectNetwork(fixture.listener, DirectNetworkSettings{}, false, nullptr));
  EXPECT_FALSE(Accepts(first));
  EXPECT_EQ(fixture.port, 0);
  EXPECT_FALSE(fixture.directSettings.enabled);
}

}  // namespace
}  // namespace brindle
