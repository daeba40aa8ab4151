// The panel's update flow without a host (nothing answers on its host port): the explicit check
// of a "--check-updates" start reads the manifest itself from the stand-in update server, which
// answers as the build's update host inside a network namespace of the test's own, and offers the
// update; the footer then downloads the package itself, and a package whose SHA-256 is not the
// manifest's turns the footer to "error" before anything is installed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "panel/controls/panel_controls.h"
#include "panel/panel_state.h"
#include "panel/window/panel_messages.h"
#include "panel/window/panel_window.h"
#include "platform/windows.h"
#include "tests/panel/support/wait_for.h"
#include "tests/support/namespace_rerun.h"
#include "tests/support/network_namespace.h"
#include "tests/support/peer_https_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

namespace fs = std::filesystem;

constexpr char kUpdateHost[] = BRINDLE_UPDATE_HOST;
constexpr char kPackagePath[] = "/p/Brindle-99.0.0-portable.zip";

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
  return out + "\"";
}

TEST(PanelLocalUpdateTest, ChecksAndDownloadsWithoutAHostAndRefusesAWrongPackage) {
  if (InsideNamespaceRun()) GTEST_SKIP() << "the outer run drives this test";
  ScopedTempDir dir;
  const fs::path machine = dir.path() / "machine";
  fs::create_directories(machine);
  TestCa ca(dir.path() / "ca");
  ASSERT_TRUE(ca.ok());
  ca.TrustIn(machine);
  NetworkNamespace ns("pnlupd");
  ASSERT_TRUE(ns.ok());
  ns.SetHosts(std::string("127.0.0.1 ") + kUpdateHost + "\n");
  const fs::path package = dir.path() / "package.zip";
  std::ofstream(package) << "not the package the manifest names";
  // The SHA-256 of other bytes: the download is refused after it arrives.
  const std::string manifest = std::string(R"({"version": "99.0.0", "notes": "Ninety-nine", "platforms": )") +
                               R"({"windows-x64": {"version": "99.0.0", "urls": ["https://)" + kUpdateHost +
                               kPackagePath + R"("], "sha256": ")" + std::string(64, 'a') + R"("}}})";
  PeerHttpsServer server({.certificate = ca.Issue("update-host", {kUpdateHost}), .folder = dir.path() / "srv",
                          .port = 443, .netns = ns.name()});
  ASSERT_TRUE(server.ok());
  server.SetPlan(R"({"hosts": {"*": {"/latest.json": {"body": )" + Quoted(manifest) + R"(}, ")" + kPackagePath +
                 R"(": {"file": ")" + package.string() + R"("}}}})");

  EXPECT_EQ(RunThisProgramInside(ns, "PanelLocalUpdateTest.Inside", {"BRINDLE_MACHINE_ROOT=" + machine.string()},
                                 120000),
            0);
  bool manifestRead = false;
  bool packageRead = false;
  for (const ServedRequest& request : server.Requests()) {
    manifestRead = manifestRead || request.path == "/latest.json";
    packageRead = packageRead || request.path == kPackagePath;
  }
  EXPECT_TRUE(manifestRead);
  EXPECT_TRUE(packageRead);
}

// Inside the namespace: the panel, its check and its install.
TEST(PanelLocalUpdateTest, Inside) {
  if (!InsideNamespaceRun()) GTEST_SKIP() << "runs inside the outer test's namespace";
  XvfbServer xvfb({.width = 1600, .height = 1200});
  ASSERT_TRUE(xvfb.started());
  ScopedVariable display("DISPLAY", xvfb.displayName());
  ScopedVariable port("BRINDLE_PANEL_PORT", "1");  // nothing answers there
  ScopedVariable fonts("FONTCONFIG_FILE", (SourceDir() / "tests/panel/support/fonts.conf").string());
  std::thread ui([] { RunPanel(nullptr, u" --check-updates", SW_SHOW); });
  HWND window = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (window = FindWindowW(kPanelWindowClass, nullptr)) != nullptr; }, 10000));

  // The explicit check at 600 ms finds 99.0.0 with its download data; an explicit check that finds
  // one shows no box, only the footer's badge.
  EXPECT_TRUE(WaitFor([] { return Panel().status.update.state == "available"; }, 20000));
  EXPECT_EQ(Panel().status.update.available, "99.0.0");
  ASSERT_TRUE(WaitFor([] { return Panel().updateCheckResult.has_value(); }, 1000));
  EXPECT_FALSE(Panel().updateCheckResult->urls.empty());
  EXPECT_EQ(Panel().updateCheckResult->sha256, std::string(64, 'a'));

  // The footer: the panel downloads the package itself, which fails its check.
  PostMessageW(window, kAutomationInvokeMessage, FooterVersion, 0);
  EXPECT_TRUE(WaitFor([] { return Panel().updateInstallRunning; }, 3000));
  EXPECT_TRUE(WaitFor([] { return !Panel().updateInstallRunning && Panel().status.update.state == "error"; }, 30000))
      << Panel().status.update.state;
  EXPECT_NE(FindWindowW(kPanelWindowClass, nullptr), nullptr) << "a failed install keeps the panel";

  PostMessageW(window, WM_CLOSE, 0, 0);
  ui.join();
  Panel() = PanelState{};
}

}  // namespace
}  // namespace brindle::test
