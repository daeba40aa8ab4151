#include "network/tailscale_command.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "network/tailscale_serve.h"
#include "network/tailscale_status.h"
#include "tests/network/tailscale_fixture.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

constexpr char kPublish[] = "serve --bg --https=7443 http://127.0.0.1:17581";

// A machine model with the stand-in installed as C:\Program Files\Tailscale\tailscale.exe.
class TailscaleStandIn : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(control()); }
  fs::path control() const { return machine_.path() / "tailscale-standin"; }
  void Install() {
    const fs::path folder = machine_.path() / "C" / "Program Files" / "Tailscale";
    fs::create_directories(folder);
    fs::copy_file(test::BinDir() / "brindle_tailscale_standin", folder / "tailscale.exe",
                  fs::copy_options::overwrite_existing);
  }
  void Control(const std::string& name, const std::string& text) {
    std::ofstream(control() / name, std::ios::binary | std::ios::trunc) << text;
  }
  void Status(const std::string& fixture) { Control("status", test::ReadTailscaleFixture(fixture)); }
  void ServeStatus(const std::string& fixture) { Control("serve-status", test::ReadTailscaleFixture(fixture)); }
  std::string Calls() {
    std::ifstream file(control() / "calls.log");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::vector<int> Pids() {
    std::ifstream file(control() / "pids");
    std::vector<int> pids;
    for (int pid; file >> pid;) pids.push_back(pid);
    return pids;
  }
  void ExpectNoChildLeft() {
    for (int pid : Pids()) EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "child " << pid << " still exists";
  }
  test::ScopedMachineRoot machine_;
};

TEST_F(TailscaleStandIn, NotInstalled) {
  std::string output = "stale", message;
  int state = -1;
  EXPECT_FALSE(RunTailscale("status --json", &output, &state, &message));
  EXPECT_EQ(state, 2);
  EXPECT_EQ(message, "Install Tailscale for Windows");
  EXPECT_EQ(output, "");
  const TailscaleStatus status = QueryTailscaleStatus();
  EXPECT_EQ(status.state, 2);
  EXPECT_EQ(status.message, "Install Tailscale for Windows");
  EXPECT_FALSE(EnsureTailscaleServe(status, &message, &state));
  EXPECT_EQ(message, "Install Tailscale for Windows");
}

TEST_F(TailscaleStandIn, CollectsStandardOutputOnlyAndPassesArguments) {
  Install();
  Status("status_running.json");
  Control("behaviour", "stderr");
  std::string output, message;
  int state = -1;
  ASSERT_TRUE(RunTailscale("status --json", &output, &state, &message)) << message;
  EXPECT_EQ(state, 0);
  EXPECT_EQ(output, test::ReadTailscaleFixture("status_running.json"));
  EXPECT_EQ(Calls(), "status --json\n");
}

TEST_F(TailscaleStandIn, StatusStates) {
  Install();
  const struct {
    const char* fixture;  // Null: no status file, the command fails.
    int state;
    const char* message;
  } cases[] = {
      {"status_running.json", 0, ""},
      {"status_starting.json", 1, "Tailscale is reconnecting..."},
      {"status_needs_login.json", 2, "Connect to Tailscale"},
      {"status_stopped.json", 2, "Connect to Tailscale"},
      {"status_ipv6_only.json", 2, "Tailscale IPv4 unavailable"},
      {"status_offline.json", 1, "Tailscale is reconnecting..."},
      {"status_not_json.txt", 2, "Connect to Tailscale"},
      {nullptr, 1, "Tailscale command failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture ? c.fixture : "no daemon");
    if (c.fixture) {
      Status(c.fixture);
    } else {
      fs::remove(control() / "status");
    }
    const TailscaleStatus status = QueryTailscaleStatus();
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.message, c.message);
  }
  ExpectNoChildLeft();
}

TEST_F(TailscaleStandIn, ServeDecisionRows) {
  Install();
  Status("status_running.json");
  const std::string dnsText = std::string("Enable MagicDNS and HTTPS Certificates in your Tailscale Admin Console (") +
                              kTailscaleDnsAdminUrl + ").";
  const struct {
    const char* name;
    const char* serveStatus;  // Fixture, or null for "the command fails".
    const char* statusFixture;
    const char* serveExit;
    bool result;
    int state;
    std::string message;
    bool publishes;
  } cases[] = {
      {"serve status fails", nullptr, "status_running.json", "0", false, 1, "Tailscale command failed", false},
      {"funnel on", "serve_funnel.json", "status_running.json", "0", false, 2, "Port 7443 has public Funnel access enabled", false},
      {"already ours", "serve_ours.json", "status_running.json", "0", true, 0, "", false},
      {"another web server", "serve_other.json", "status_running.json", "0", false, 2, "Tailscale port 7443 is already in use", false},
      {"tcp forward", "serve_tcp.json", "status_running.json", "0", false, 2, "Port 7443 is occupied", false},
      {"no certificates", "serve_empty.json", "status_no_cert_domains.json", "0", false, 2, dnsText, false},
      {"publish", "serve_empty.json", "status_running.json", "0", true, 0, "", true},
      {"publish fails", "serve_empty.json", "status_running.json", "1", false, 1, "Tailscale command failed", true},
      {"unparsable serve status", "status_not_json.txt", "status_running.json", "0", true, 0, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(control() / "calls.log");
    fs::remove(control() / "behaviour");
    Status(c.statusFixture);
    const TailscaleStatus status = QueryTailscaleStatus();
    ASSERT_TRUE(IsTailscaleReady(status)) << status.message;
    if (c.serveStatus) {
      ServeStatus(c.serveStatus);
    } else {
      Control("behaviour", "fail 1");
    }
    Control("serve-exit", c.serveExit);
    std::string message = "untouched";
    int state = -1;
    EXPECT_EQ(EnsureTailscaleServe(status, &message, &state), c.result);
    EXPECT_EQ(state, c.state);
    if (c.result) {
      EXPECT_EQ(message, "untouched");
    } else {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(Calls(), std::string("status --json\nserve status --json\n") + (c.publishes ? std::string(kPublish) + "\n" : ""));
  }
  ExpectNoChildLeft();
}

TEST_F(TailscaleStandIn, FailingCommandReportsItsExit) {
  Install();
  Control("behaviour", "fail 3");
  std::string output, message;
  int state = -1;
  EXPECT_FALSE(RunTailscale("status --json", &output, &state, &message));
  EXPECT_EQ(state, 1);
  EXPECT_EQ(message, "Tailscale command failed");
}

TEST_F(TailscaleStandIn, FloodIsCutAndTheChildEnded) {
  Install();
  Status("status_running.json");
  Control("behaviour", "flood");
  std::string output = "stale", message;
  int state = -1;
  EXPECT_FALSE(RunTailscale("status --json", &output, &state, &message));
  EXPECT_EQ(state, 1);
  EXPECT_EQ(message, "Tailscale timed out");
  EXPECT_EQ(output, "");
  ExpectNoChildLeft();
}

TEST_F(TailscaleStandIn, SlowCommandTimesOutAfterEightSecondsAndIsEnded) {
  Install();
  Status("status_running.json");
  Control("behaviour", "sleep 20000");
  const auto start = std::chrono::steady_clock::now();
  const TailscaleStatus status = QueryTailscaleStatus();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status.state, 1);
  EXPECT_EQ(status.message, "Tailscale timed out");
  EXPECT_GE(elapsed, std::chrono::milliseconds(7900));
  EXPECT_LT(elapsed, std::chrono::seconds(12));
  ASSERT_EQ(Pids().size(), 1u);
  ExpectNoChildLeft();
}

TEST_F(TailscaleStandIn, ChildThatStopsWritingButStaysIsEnded) {
  Install();
  Status("status_running.json");
  Control("behaviour", "hang-up 20000");
  const auto start = std::chrono::steady_clock::now();
  std::string output, message;
  int state = -1;
  EXPECT_FALSE(RunTailscale("status --json", &output, &state, &message));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(state, 1);
  EXPECT_EQ(message, "Tailscale command failed");
  ASSERT_EQ(Pids().size(), 1u);
  ExpectNoChildLeft();
}

TEST_F(TailscaleStandIn, LinkToAnotherCommandIsFollowed) {
  // A real installation is used by pointing the path at it; here the link leads to the stand-in.
  const fs::path folder = machine_.path() / "C" / "Program Files" / "Tailscale";
  fs::create_directories(folder);
  fs::create_symlink(test::BinDir() / "brindle_tailscale_standin", folder / "tailscale.exe");
  Status("status_running.json");
  EXPECT_TRUE(IsTailscaleReady(QueryTailscaleStatus()));
}

}  // namespace
}  // namespace brindle
