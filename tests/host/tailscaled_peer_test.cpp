#include "host/tailscaled_peer.h"

#include <gtest/gtest.h>

#include "platform/advapi32/service_registry.h"
#include "platform/windows.h"
#include "tests/host/http_test_client.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

int LocalPort(SOCKET socket) {
  sockaddr_in local{};
  int length = sizeof(local);
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

class TailscaledPeerTest : public ::testing::Test {
 protected:
  test::ScopedMachineRoot machine_;
  test::RunningServer server_{[](HttpServer&) {}};
};

TEST_F(TailscaledPeerTest, ConnectionFromTheServiceProcessIsThePeer) {
  test::RawClient client(server_.port());
  ASSERT_TRUE(client.connected());
  const int clientPort = LocalPort(client.socket());
  ASSERT_GT(clientPort, 0);

  // No Tailscale service registered, then registered but stopped: not the peer.
  EXPECT_FALSE(IsTailscaledPeer(clientPort, server_.port()));
  ASSERT_TRUE(platform::RegisterService(u"Tailscale"));
  EXPECT_FALSE(IsTailscaledPeer(clientPort, server_.port()));

  // This test process stands in for the service's process.
  ASSERT_TRUE(platform::SetServiceProcess(u"Tailscale", GetCurrentProcessId()));
  EXPECT_TRUE(IsTailscaledPeer(clientPort, server_.port()));
  // Another server port is another connection.
  EXPECT_FALSE(IsTailscaledPeer(clientPort, server_.port() == 65535 ? 65534 : server_.port() + 1));
}

TEST_F(TailscaledPeerTest, PortsOutsideTheRangeAreNeverThePeer) {
  ASSERT_TRUE(platform::RegisterService(u"Tailscale"));
  ASSERT_TRUE(platform::SetServiceProcess(u"Tailscale", GetCurrentProcessId()));
  for (auto [client, server] : {std::pair{0, 17581}, {65536, 17581}, {40000, 0}, {-1, -1}}) {
    EXPECT_FALSE(IsTailscaledPeer(client, server));
  }
}

}  // namespace
}  // namespace brindle
