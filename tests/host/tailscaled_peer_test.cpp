#include "host/tailscaled_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/service_registry.h"
#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/windows.h"
#include "tests/host/http/http_test_client.h"
#include "tests/support/test_child.h"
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

// A copy of the test child under a program name of the case's choosing (Tailscale's own
// "tailscaled.exe" or another), connected to the server and holding the connection.
class ConnectedProgram {
 public:
  ConnectedProgram(const std::string& imageName, bool localSystem, int serverPort) {
    const std::filesystem::path program = folder_.path() / imageName;
    std::filesystem::copy_file(test::TestChildPath(), program);
    const std::filesystem::path portFile = folder_.path() / "port";
    test::ChildStart start{.arguments = u"connect " + platform::Utf8ToUtf16(std::to_string(serverPort)) +
                                        u" 20000 \"" + platform::Utf8ToUtf16(portFile.string()) + u"\"",
                           .program = program};
    if (localSystem) start.addedVariables.push_back(std::string(platform::kLocalSystemVariable) + "=1");
    child_.emplace(start);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (child_->started() && clientPort_ == 0 && std::chrono::steady_clock::now() < deadline) {
      std::ifstream(portFile) >> clientPort_;
      if (clientPort_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  int clientPort() const { return clientPort_; }

 private:
  test::ScopedTempDir folder_;
  std::optional<test::RunningTestChild> child_;  // Started once its program is copied.
  int clientPort_ = 0;
};

// Who runs the Tailscale service in a case.
enum class ServiceRunner { kNobody, kThisProcess, kAnotherProcess };

struct ProxyCase {
  const char* what;
  const char* imageName;
  bool localSystem;     // The connecting program runs as LocalSystem.
  bool hostElevated;    // This process, the host, is elevated (so it may open LocalSystem processes).
  ServiceRunner service;
  bool expected;
};

class TailscaledProxyTest : public TailscaledPeerTest, public ::testing::WithParamInterface<ProxyCase> {};

// The service's proxy may be a process of Tailscale's program other than the service's own:
// it is known by its program and account, or, when this host may not open it, by being the
// service's child.
TEST_P(TailscaledProxyTest, ConnectionOwnerIsJudgedByProgramAccountAndParent) {
  const ProxyCase& c = GetParam();
  std::optional<test::RunningTestChild> otherService;
  ASSERT_TRUE(platform::RegisterService(u"Tailscale"));
  if (c.service == ServiceRunner::kThisProcess) {
    ASSERT_TRUE(platform::SetServiceProcess(u"Tailscale", GetCurrentProcessId()));
  } else if (c.service == ServiceRunner::kAnotherProcess) {
    otherService.emplace(test::ChildStart{.arguments = u"sleep 20000"});
    ASSERT_TRUE(otherService->started());
    ASSERT_TRUE(platform::SetServiceProcess(u"Tailscale", otherService->pid()));
  }
  ConnectedProgram program(c.imageName, c.localSystem, server_.port());
  ASSERT_GT(program.clientPort(), 0);
  const auto elevation = test::ScopedAccountMark(platform::kElevatedVariable, c.hostElevated);
  EXPECT_EQ(IsTailscaledPeer(program.clientPort(), server_.port()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, TailscaledProxyTest,
    ::testing::Values(
        ProxyCase{"TailscaleProgramAsLocalSystem", "tailscaled.exe", true, true, ServiceRunner::kNobody, true},
        ProxyCase{"ProgramNameInAnyCase", "TailscaleD.EXE", true, true, ServiceRunner::kNobody, true},
        ProxyCase{"TailscaleProgramAsTheUser", "tailscaled.exe", false, true, ServiceRunner::kNobody, false},
        ProxyCase{"OtherProgramAsLocalSystem", "helper.exe", true, true, ServiceRunner::kNobody, false},
        ProxyCase{"UnopenableChildOfTheService", "tailscaled.exe", true, false, ServiceRunner::kThisProcess, true},
        ProxyCase{"UnopenableWithoutTheService", "tailscaled.exe", true, false, ServiceRunner::kNobody, false},
        ProxyCase{"UnopenableChildOfAnotherProcess", "tailscaled.exe", true, false, ServiceRunner::kAnotherProcess,
                  false},
        ProxyCase{"UnopenableOtherProgramOfTheService", "helper.exe", true, false, ServiceRunner::kThisProcess,
                  false},
        ProxyCase{"OpenableTailscaleProgramAsTheUser", "tailscaled.exe", false, false, ServiceRunner::kThisProcess,
                  false}),
    [](const ::testing::TestParamInfo<ProxyCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace brindle
