// The whole system for the panel: Brindle.exe --host in the test's own network namespace with its
// X server and the Tailscale stand-in (which gives it its share link), and the panel (RunPanel on
// a UI thread) against it on the fixed loopback port, clicked with xdotool. Copy Link puts the
// host's link on the X clipboard for other programs (xclip), the QR code on the screen reads back
// as that link (zbarimg over a screenshot), the Direct Network switch turns the host's listener on
// (its GET /api/status through curl), and a WM_CLOSE from another process ends the panel with 0.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "panel/controls/panel_controls.h"
#include "panel/panel_state.h"
#include "panel/window/panel_window.h"
#include "platform/advapi32/service_registry.h"
#include "platform/windows.h"
#include "tests/panel/support/running_panel.h"
#include "tests/panel/support/wait_for.h"
#include "tests/rtc/command_output.h"
#include "tests/support/program_process.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

namespace fs = std::filesystem;

constexpr char kHostAddress[] = "100.64.91.1";
constexpr char kTailnetName[] = "panel-e2e.tail0000.ts.net";

std::string TailscaleStatusJson() {
  return std::string(R"({"Version":"1.66.4","BackendState":"Running","TailscaleIPs":[")") + kHostAddress +
         R"("],"Self":{"ID":"nSelf","HostName":"panel-e2e","DNSName":")" + kTailnetName + R"(.","OS":"windows",)"
         R"("TailscaleIPs":[")" + kHostAddress + R"("],"Online":true},"MagicDNSSuffix":"tail0000.ts.net",)"
         R"("CertDomains":[")" + kTailnetName + R"("],"Peer":{}})";
}

JsonValue HostStatus() {
  return ParseJson(CommandOutput("curl -s --max-time 5 http://127.0.0.1:17581/api/status"));
}

bool Succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class PanelHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"curl", "xclip", "xdotool", "zbarimg", "import"}) {
      if (!Succeeds(std::string("command -v ") + tool)) GTEST_SKIP() << tool << " missing";
    }
    // The host's 127.0.0.1:17581 is this namespace's alone; the X server starts inside it, so
    // every X client here reaches it through its abstract socket.
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace (not root)";
    ASSERT_TRUE(Succeeds("ip link set lo up") && Succeeds(std::string("ip addr add ") + kHostAddress + "/32 dev lo"));
    xvfb_.emplace(XvfbOptions{.width = 1600, .height = 1200});
    ASSERT_TRUE(xvfb_->started());
    display_.emplace("DISPLAY", xvfb_->displayName());

    // Tailscale: its command-line program, and a running service in its place.
    const fs::path tailscale = machine_.path() / "C" / "Program Files" / "Tailscale";
    fs::create_directories(tailscale);
    fs::copy_file(BinDir() / "brindle_tailscale_standin", tailscale / "tailscale.exe");
    fs::create_directories(machine_.path() / "tailscale-standin");
    std::ofstream(machine_.path() / "tailscale-standin" / "status") << TailscaleStatusJson();
    tailscaleService_.emplace(ChildStart{.arguments = u"sleep 120000"});
    ASSERT_TRUE(tailscaleService_->started());
    ASSERT_TRUE(platform::RegisterService(u"Tailscale"));
    ASSERT_TRUE(platform::SetServiceProcess(u"Tailscale", tailscaleService_->pid()));

    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.ServiceStop");
    host_ = StartProgram(u"--host");
    ASSERT_NE(host_, nullptr);
    ASSERT_TRUE(WaitFor([] { return !ReadJsonStringMember(HostStatus(), "url", "").empty(); }, 20000))
        << SerializeJson(HostStatus(), false);
  }
  void TearDown() override {
    EndRunningPanel(ui_);
    if (host_ != nullptr) {
      SetEvent(stopEvent_);
      if (ExitCodeWithin(host_, 10000) == STILL_ACTIVE) TerminateProcess(host_, 1);
      CloseHandle(host_);
    }
    if (stopEvent_ != nullptr) CloseHandle(stopEvent_);
  }

  static void Click(POINT point) {
    CommandOutput("xdotool mousemove " + std::to_string(point.x) + " " + std::to_string(point.y) + " click 1");
  }

  ScopedMachineRoot machine_;
  ScopedVariable fonts_{"FONTCONFIG_FILE", (SourceDir() / "tests/panel/support/fonts.conf").string()};
  ScopedVariable port_{"BRINDLE_PANEL_PORT", std::nullopt};
  ScopedTempDir work_;
  std::optional<XvfbServer> xvfb_;
  std::optional<ScopedVariable> display_;
  std::optional<RunningTestChild> tailscaleService_;
  HANDLE stopEvent_ = nullptr;
  HANDLE host_ = nullptr;
  std::thread ui_;
  std::atomic<int> exitCode_{-1};
};

TEST_F(PanelHostTest, CopyLinkTheQrCodeTheDirectSwitchAndWmCloseAgainstTheRealHost) {
  const std::string link = ReadJsonStringMember(HostStatus(), "url", "");
  ui_ = std::thread([this] { exitCode_ = RunPanel(nullptr, u"", SW_SHOW); });
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (window = FindWindowW(kPanelWindowClass, nullptr)) != nullptr; }, 10000));
  ASSERT_TRUE(WaitFor([] { return GetPanelControl(CopyLink).visible && GetPanelControl(ShareQr).visible; }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  Click(ControlScreenCentre(window, CopyLink));
  EXPECT_TRUE(WaitFor([&] { return CommandOutput("(xclip -o -selection clipboard 2>/dev/null)") == link; }, 5000))
      << CommandOutput("xclip -o -selection clipboard 2>&1");

  const fs::path shot = work_.path() / "panel.png";
  CommandOutput("import -window root '" + shot.string() + "' 2>&1");
  EXPECT_EQ(CommandOutput("(zbarimg --quiet --raw '" + shot.string() + "' 2>/dev/null)"), link + "\n");

  Click(ControlScreenCentre(window, TabDirect));
  ASSERT_TRUE(WaitFor([] { return GetPanelControl(DirToggle).visible; }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the tab slides in
  Click(ControlScreenCentre(window, DirToggle));
  EXPECT_TRUE(WaitFor(
      [] { return ReadJsonBoolMember(GetJsonMember(HostStatus(), "direct"), "enabled", false); }, 10000))
      << SerializeJson(HostStatus(), false);

  RunningTestChild closer({.arguments = u"post-close Brindle.NativePanel"});
  ASSERT_TRUE(closer.started());
  ASSERT_TRUE(WaitFor([this] { return exitCode_.load() != -1; }, 5000));
  ui_.join();
  EXPECT_EQ(exitCode_.load(), 0);
}

}  // namespace
}  // namespace brindle::test
