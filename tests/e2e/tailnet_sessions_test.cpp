// Two tailnet devices watching one display: Brindle.exe --host in this test's own network
// namespace on Xorg with the dummy driver (two outputs), Tailscale's command and HTTPS proxy by
// their stand-ins, and headless Chromium in two peer namespaces of their own, each joined to the
// host's by a veth pair and listed as a peer of its own address. Both open a session on the same
// output through the proxy; a mode change switches only the requester's session, the other hears
// "display-configuration-changed" on its control channel, and a switch the capture cannot follow
// asks the requester to reconnect.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "platform/windows.h"
#include "tests/e2e/browser_page.h"
#include "tests/e2e/tailnet_front.h"
#include "tests/rtc/command_output.h"
#include "tests/support/desktop_model.h"
#include "tests/support/piped_process.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/xorg_dummy_server.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Succeeds;
using test::WaitUntil;

constexpr char kTailnetName[] = "hosts.tail5678.ts.net";
constexpr char kHostTailnetAddress[] = "100.64.1.1";
constexpr char kNotice[] = "display-configuration-changed";

// The two devices, each on a link of its own to the host.
const test::TailnetDevice kFirst{"tsone", "100.64.1.1", "100.64.1.9"};
const test::TailnetDevice kSecond{"tstwo", "100.64.2.1", "100.64.2.9"};

JsonValue LoopbackStatus() {
  return ParseJson(CommandOutput("curl -s --max-time 10 http://127.0.0.1:17581/api/status"));
}

// The width over the height of the video the page receives; 0 before its first frame.
double ReceivedAspect(test::BrowserPage& browser) {
  const JsonValue received = browser.Eval(R"((async () => {
    for (const report of (await pc.getStats()).values()) {
      if (report.type === 'inbound-rtp' && report.kind === 'video') return [report.frameWidth || 0, report.frameHeight || 0];
    }
    return [0, 0];
  })())");
  JsonRef size = received;
  if (GetJsonSize(size) != 2) return 0;
  const double height = ReadJsonDouble(JsonRef(size->elements[1].get()), 0);
  return height > 0 ? ReadJsonDouble(JsonRef(size->elements[0].get()), 0) / height : 0;
}

// How many display notices the page's control channel has carried.
int Notices(test::BrowserPage& browser) {
  const JsonValue state = browser.Eval("state()");
  JsonRef messages = GetJsonMember(state, "messages");
  int count = 0;
  for (std::size_t i = 0; i < GetJsonSize(messages); ++i) {
    if (ReadJsonString(JsonRef(messages->elements[i].get()), "") == kNotice) ++count;
  }
  return count;
}

class TailnetSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"chromium", "python3", "curl", "Xorg", "xrandr"}) {
      if (!Succeeds(std::string("command -v ") + tool)) GTEST_SKIP() << tool << " missing";
    }
    // The host's namespace is this process's own: its 127.0.0.1:17581 meets no other run, and the
    // X server started in it is the one the host reaches by its abstract socket.
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace (not root)";
    ASSERT_TRUE(Succeeds("ip link set lo up"));
    xorg_.emplace();
    ASSERT_TRUE(xorg_->started());
    ASSERT_TRUE(xorg_->ShowOutput("DUMMY0", {{1920, 1080, 60}, {1024, 768, 60}}, true));
    ASSERT_TRUE(xorg_->ShowOutput("DUMMY1", {{800, 600, 60}}, false));
    display_.emplace("DISPLAY", xorg_->displayName());

    tailnet_ = std::make_unique<test::TailnetFront>(
        test::TailnetFront::Options{.tailnetName = kTailnetName,
                                    .hostAddress = kHostTailnetAddress,
                                    .devices = {kFirst, kSecond},
                                    .machineRoot = machine_.path(),
                                    .folder = dir_.path() / "proxy"},
        ca_);
    ASSERT_TRUE(tailnet_->ok());

    const fs::path work = work_.path();
    fs::copy_file(test::BinDir() / "Brindle.exe", work / "Brindle.exe");
    fs::copy(test::BinDir() / "Web", work / "Web", fs::copy_options::recursive);
    fs::copy_file(test::SourceDir() / "tests/e2e/remote_session/e2e.html", work / "Web" / "e2e.html");
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.ServiceStop");
    host_.emplace(std::vector<std::string>{(work / "Brindle.exe").string(), "--host"});
    ASSERT_TRUE(WaitUntil([] {
      const JsonValue status = LoopbackStatus();
      return ReadJsonStringMember(status, "url", "") != "" && GetJsonSize(GetJsonMember(status, "displays")) == 2;
    }, 45s)) << SerializeJson(LoopbackStatus(), false);
    const JsonValue status = LoopbackStatus();
    JsonRef displays = GetJsonMember(status, "displays");
    for (std::size_t i = 0; i < GetJsonSize(displays); ++i) {
      JsonRef display(displays->elements[i].get());
      if (ReadJsonInt64Member(display, "pixelWidth", 0) == 1920) watched_ = ReadJsonStringMember(display, "id", "");
    }
    ASSERT_FALSE(watched_.empty()) << SerializeJson(status, false);
  }

  void TearDown() override {
    browsers_.clear();
    if (stopEvent_ != nullptr) {
      SetEvent(stopEvent_);
      if (host_) {
        const bool ended = WaitUntil([&] { return waitpid(host_->pid(), nullptr, WNOHANG) != 0; }, 15s);
        EXPECT_TRUE(ended) << "the host did not stop";
      }
      CloseHandle(stopEvent_);
    }
    host_.reset();
    tailnet_.reset();
  }

  // The web client's test page on a device, through the host's tailnet name.
  test::BrowserPage& OpenPage(std::size_t device, const test::TailnetDevice& which) {
    auto& browser = browsers_.emplace_back(std::make_unique<test::BrowserPage>(
        tailnet_->device(device).name(), work_.path() / ("profile-" + which.stem),
        std::string("MAP ") + kTailnetName + " " + which.hostAddress));
    EXPECT_TRUE(browser->Open(tailnet_->Url() + "/e2e.html"));
    return *browser;
  }

  // A session on the watched display, connected with its control channel.
  std::string OpenSession(test::BrowserPage& browser) {
    const JsonValue started = browser.Eval("startSession('" + watched_ + "')");
    EXPECT_EQ(ReadJsonInt64Member(started, "status", 0), 200) << SerializeJson(started, false);
    EXPECT_TRUE(WaitUntil([&] {
      const JsonValue state = browser.Eval("state()");
      return ReadJsonStringMember(state, "connection", "") == "connected" && ReadJsonBoolMember(state, "channelOpen", false);
    }, 30s)) << SerializeJson(browser.Eval("state()"), false);
    return ReadJsonStringMember(started, "sessionID", "");
  }

  // The page's POST of a mode for the watched display, naming `sessionId`: the reply's status and body.
  JsonValue PostMode(test::BrowserPage& browser, int width, int height, const std::string& sessionId) {
    return browser.Eval("api('POST', '/api/displays/" + watched_ + "/mode', {width: " + std::to_string(width) +
                        ", height: " + std::to_string(height) + ", sessionID: '" + sessionId + "'})");
  }

  test::ScopedMachineRoot machine_;
  test::ScopedTempDir work_;
  test::ScopedTempDir dir_;
  test::TestCa ca_{dir_.path() / "ca"};
  std::optional<test::XorgDummyServer> xorg_;
  std::optional<test::ScopedVariable> display_;
  std::unique_ptr<test::TailnetFront> tailnet_;
  std::optional<test::PipedProcess> host_;
  std::vector<std::unique_ptr<test::BrowserPage>> browsers_;
  HANDLE stopEvent_ = nullptr;
  std::string watched_;
};

TEST_F(TailnetSessionsTest, AModeChangeSwitchesOnlyTheRequestersSessionAndTellsTheOther) {
  test::BrowserPage& first = OpenPage(0, kFirst);
  test::BrowserPage& second = OpenPage(1, kSecond);
  const std::string firstId = OpenSession(first);
  const std::string secondId = OpenSession(second);
  ASSERT_FALSE(firstId.empty());
  ASSERT_FALSE(secondId.empty());
  ASSERT_TRUE(WaitUntil([&] { return ReceivedAspect(first) > 1.7; }, 20s)) << ReceivedAspect(first);

  // The first device asks for 1024 x 768 for its own session: that session follows the new mode,
  // the other one is told.
  const JsonValue changed = PostMode(first, 1024, 768, firstId);
  ASSERT_EQ(ReadJsonInt64Member(changed, "status", 0), 200) << SerializeJson(changed, false);
  JsonRef reply = GetJsonMember(changed, "body");
  EXPECT_EQ(ReadJsonInt64Member(reply, "pixelWidth", 0), 1024) << SerializeJson(changed, false);
  EXPECT_FALSE(FindJsonMember(reply, "reconnectRequired")) << SerializeJson(changed, false);
  EXPECT_EQ(xorg_->CurrentMode("DUMMY0"), "1024x768_60");
  EXPECT_TRUE(WaitUntil([&] { return Notices(second) == 1; }, 10s)) << SerializeJson(second.Eval("state()"), false);
  EXPECT_TRUE(WaitUntil([&] { return ReceivedAspect(first) > 1.3 && ReceivedAspect(first) < 1.36; }, 20s))
      << ReceivedAspect(first);
  EXPECT_EQ(Notices(first), 0) << "the requester's own session was switched, not told";
  EXPECT_TRUE(WaitUntil([&] { return ReceivedAspect(second) > 1.3 && ReceivedAspect(second) < 1.36; }, 20s))
      << "the other session's capture follows its display by itself: " << ReceivedAspect(second);

  // The second device naming the first one's session switches nobody: a session is the
  // requester's only with its client address, and the first device hears of the change.
  const JsonValue foreign = PostMode(second, 1920, 1080, firstId);
  ASSERT_EQ(ReadJsonInt64Member(foreign, "status", 0), 200) << SerializeJson(foreign, false);
  EXPECT_FALSE(FindJsonMember(GetJsonMember(foreign, "body"), "reconnectRequired"));
  EXPECT_EQ(xorg_->CurrentMode("DUMMY0"), "1920x1080_60");
  EXPECT_TRUE(WaitUntil([&] { return Notices(first) == 1 && Notices(second) == 2; }, 10s))
      << SerializeJson(first.Eval("state()"), false) << SerializeJson(second.Eval("state()"), false);
  EXPECT_EQ(GetJsonSize(GetJsonMember(LoopbackStatus(), "sessions")), 2u);

  // A switch the capture cannot follow (the lock screen came up, which a host outside the service
  // may not capture) leaves the session without a picture and asks its page to reconnect; the
  // mode itself is set.
  test::SetDesktopNames({"Default", "Winlogon"});
  test::SetInputDesktop("Winlogon");
  test::FailSetThreadDesktop(ERROR_BUSY);
  const JsonValue failed = PostMode(first, 1024, 768, firstId);
  test::SetInputDesktop("Default");
  test::FailSetThreadDesktop(0);
  ASSERT_EQ(ReadJsonInt64Member(failed, "status", 0), 200) << SerializeJson(failed, false);
  EXPECT_TRUE(ReadJsonBoolMember(GetJsonMember(failed, "body"), "reconnectRequired", false))
      << SerializeJson(failed, false);
  EXPECT_EQ(xorg_->CurrentMode("DUMMY0"), "1024x768_60");
  EXPECT_TRUE(WaitUntil([&] { return Notices(second) == 3; }, 10s)) << SerializeJson(second.Eval("state()"), false);
}

}  // namespace
}  // namespace brindle
