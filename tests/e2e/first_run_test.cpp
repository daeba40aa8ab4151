// The first run as a new user meets it: ./run.sh on an X display of the test's own (Xvfb), with a
// fresh machine model, in a network namespace of the test's own, against this build's tree; then
// the share link it printed, opened in headless Chromium from a second namespace joined to the
// first by a veth pair, as another device of the local network would open it: signed in and the
// session connected.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "tests/e2e/board_picture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/network_namespace.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kHostAddress[] = "192.168.231.1";
constexpr char kBrowserAddress[] = "192.168.231.2";

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

struct ScriptRun {
  int exitCode = -1;
  std::string output;  // Standard output and error.
};

// ./run.sh with this process's environment, bounded in time (its process group is ended then).
ScriptRun RunScript(const std::string& variables = "") {
  const std::string marker = "\n[exit ";
  std::string output = CommandOutput("(" + variables + " timeout -k 10 150 " + Quote(test::SourceDir() / "run.sh") +
                                     " </dev/null; printf '\\n[exit %d]\\n' $?)");
  ScriptRun run;
  const std::size_t at = output.rfind(marker);
  if (at == std::string::npos) {
    run.output = output;
    return run;
  }
  run.exitCode = std::atoi(output.c_str() + at + marker.size());
  run.output = output.substr(0, at);
  return run;
}

// The share links with their passcode that the report lists for the browser's network.
std::vector<std::string> ShareLinks(const std::string& report) {
  const std::string prefix = std::string("  - http://") + kHostAddress + ":7444/?token=";
  std::vector<std::string> links;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const std::string passcode = line.starts_with(prefix) ? line.substr(prefix.size()) : "";
    if (!passcode.empty() && std::all_of(passcode.begin(), passcode.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
      links.push_back(line.substr(4));
    }
  }
  return links;
}

// The process that listens on the host's loopback port in this namespace, or -1.
pid_t LoopbackListener() {
  const std::string line = CommandOutput("ss -ltnpH 'sport = :17581'");
  const std::size_t at = line.find("pid=");
  return at == std::string::npos ? -1 : static_cast<pid_t>(std::atoi(line.c_str() + at + 4));
}

TEST(FirstRunTest, WithoutAnXDisplayTheScriptSaysSoAndStartsNothing) {
  struct Case {
    const char* variables;
    const char* error;
  };
  for (const Case& c : {Case{"env -u DISPLAY", "Error: no X display to share: DISPLAY is not set."},
                        Case{"env DISPLAY=:9731", "Error: cannot open the X display \":9731\""}}) {
    const ScriptRun run = RunScript(c.variables);
    EXPECT_EQ(run.exitCode, 1) << c.variables << "\n" << run.output;
    EXPECT_NE(run.output.find(c.error), std::string::npos) << c.variables << "\n" << run.output;
    EXPECT_EQ(run.output.find("Direct:"), std::string::npos) << run.output;
  }
}

class FirstRunOnThisDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"chromium", "python3", "Xvfb", "ss", "xdpyinfo"}) {
      if (CommandOutput(std::string("command -v ") + tool).empty()) GTEST_SKIP() << tool << " missing";
    }
    // The host's namespace is this process's own: its ports meet no other run.
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace (not root)";
    ASSERT_TRUE(test::RunQuiet("ip link set lo up"));
    browserNamespace_.emplace("brfrb");
    ASSERT_TRUE(browserNamespace_->ok());
    ASSERT_TRUE(test::AddVethPair({nullptr, test::LinkName("frh"), {std::string(kHostAddress) + "/24"}},
                                  {&*browserNamespace_, test::LinkName("frb"), {std::string(kBrowserAddress) + "/24"}}));
    // Started inside the namespace, so that its abstract socket is the one the host and the
    // script find for the display's number.
    xvfb_.emplace();
    ASSERT_TRUE(xvfb_->started());
    display_.emplace("DISPLAY", xvfb_->displayName());
    // run.sh builds in $BRINDLE_BUILD_DIR/release: there, this test's own build tree, which the
    // test's dependencies have brought up to date.
    fs::create_directories(work_.path() / "builds");
    fs::create_directory_symlink(test::BinDir().parent_path(), work_.path() / "builds" / "release");
    buildDir_.emplace("BRINDLE_BUILD_DIR", (work_.path() / "builds").string());
  }

  void TearDown() override {
    if (!display_) return;
    CommandOutput(Quote(test::BinDir() / "brindle.com") + " stop");
    // A host that ignored the stop is ended by its process id, found in this namespace only.
    if (!test::WaitUntil([] { return LoopbackListener() < 0; }, 10s)) {
      ADD_FAILURE() << "the host did not stop";
      if (const pid_t pid = LoopbackListener(); pid > 0) kill(pid, SIGKILL);
    }
  }

  // The web client at `link` in Chromium in the browser's namespace: what the page showed, and
  // the colour board as its video showed it.
  JsonValue OpenInBrowser(const std::string& link) {
    const std::string script = (test::SourceDir() / "tests/e2e/first_run/open_share_link.py").string();
    const fs::path picture = work_.path() / "picture.js";
    std::ofstream(picture) << test::BoardPictureScript();
    return ParseJson(CommandOutput(browserNamespace_->Exec() + "timeout -k 5 170 python3 " + Quote(script) + " " +
                                   Quote(work_.path() / "profile") + " '" + link + "' " + Quote(picture)));
  }

  test::ScopedMachineRoot machine_;
  test::ScopedTempDir work_;
  std::optional<test::NetworkNamespace> browserNamespace_;
  std::optional<test::XvfbServer> xvfb_;
  std::optional<test::ScopedVariable> display_;
  std::optional<test::ScopedVariable> buildDir_;
};

TEST_F(FirstRunOnThisDesktopTest, TheScriptSharesTheDesktopAndItsLinkSignsTheBrowserIn) {
  const ScriptRun first = RunScript();
  ASSERT_EQ(first.exitCode, 0) << first.output;
  for (const char* line : {"Status:   Ready", "Direct:   enabled (port 7444)", "Displays:\n", "Stop the host:",
                           "brindle.com stop", "brindle.com direct off"}) {
    EXPECT_NE(first.output.find(line), std::string::npos) << line << "\n" << first.output;
  }
  const std::vector<std::string> links = ShareLinks(first.output);
  ASSERT_EQ(links.size(), 1u) << first.output;
  // The status part of the report never shows the passcode; only the share link carries it.
  const std::string passcode = links[0].substr(links[0].find("token=") + 6);
  EXPECT_EQ(first.output.find(passcode), first.output.rfind(passcode)) << first.output;

  // Again while the host runs: the same report, the same passcode, one host.
  const pid_t host = LoopbackListener();
  const ScriptRun second = RunScript();
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(second.output, first.output);
  EXPECT_EQ(LoopbackListener(), host);

  // A client draws on the desktop before the browser comes: the page shows it.
  test::ColourBoard board(xvfb_->displayName(), 1920, 1080);
  ASSERT_TRUE(board.ok());
  const JsonValue page = OpenInBrowser(links[0]);
  EXPECT_TRUE(ReadJsonBoolMember(page, "signedIn", false)) << SerializeJson(page, false);
  EXPECT_EQ(ReadJsonStringMember(page, "state", ""), "connected") << SerializeJson(page, false);
  EXPECT_TRUE(ReadJsonBoolMember(page, "channelOpen", false)) << SerializeJson(page, false);
  EXPECT_EQ(GetJsonSize(GetJsonMember(page, "errors")), 0u) << SerializeJson(page, false);
  EXPECT_TRUE(test::PictureShowsTheBoard(GetJsonMember(page, "picture"), 24)) << SerializeJson(page, false);

  // The report's way to stop.
  EXPECT_EQ(CommandOutput(Quote(test::BinDir() / "brindle.com") + " stop"), "Stopped Brindle.\n");
  EXPECT_TRUE(test::WaitUntil([] { return LoopbackListener() < 0; }, 30s)) << CommandOutput("ss -ltnpH");
}

}  // namespace
}  // namespace brindle
