// The panel against the real host: Brindle.exe --host on the fixed loopback port inside a network
// namespace of the test's own, the panel's host client and then RunPanel on an Xvfb beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "panel/controls/panel_controls.h"
#include "panel/host_client/panel_host_client.h"
#include "panel/panel_state.h"
#include "panel/window/panel_window.h"
#include "platform/windows.h"
#include "tests/panel/support/wait_for.h"
#include "tests/rtc/command_output.h"
#include "tests/support/namespace_rerun.h"
#include "tests/support/program_process.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

// The host of this machine as a process of its own, stopped through the service's stop event.
class RealHost {
 public:
  RealHost() {
    stop_ = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.ServiceStop");
    process_ = StartProgram(u"--host");
  }
  ~RealHost() {
    if (process_ != nullptr) {
      SetEvent(stop_);
      if (ExitCodeWithin(process_, 10000) == STILL_ACTIVE) TerminateProcess(process_, 1);
      CloseHandle(process_);
    }
    if (stop_ != nullptr) CloseHandle(stop_);
  }
  bool started() const { return process_ != nullptr; }

 private:
  HANDLE stop_ = nullptr;
  HANDLE process_ = nullptr;
};

TEST(PanelRealHostInside, ClientAndWindowAgainstTheHost) {
  if (!InsideNamespaceRun()) GTEST_SKIP() << "runs inside the namespace of PanelRealHost.InANamespace";
  ScopedMachineRoot machine;
  RealHost host;
  ASSERT_TRUE(host.started());
  ASSERT_EQ(LocalHostPort(), 17581);
  ASSERT_FALSE(IsCustomHostPort());
  PanelStatus status;
  ASSERT_TRUE(WaitFor([&] { return (status = FetchPanelStatus(std::nullopt)).ok; }, 20000));
  EXPECT_FALSE(status.direct.enabled);
  EXPECT_EQ(status.direct.port, 7444);

  // The panel itself shows the host's status and its reachable state.
  XvfbServer xvfb({.width = 1600, .height = 1200});
  ASSERT_TRUE(xvfb.started());
  ScopedVariable display("DISPLAY", xvfb.displayName());
  ScopedVariable fonts("FONTCONFIG_FILE", (SourceDir() / "tests/panel/support/fonts.conf").string());
  int exitCode = -1;
  std::thread ui([&exitCode] { exitCode = RunPanel(nullptr, u"", SW_SHOW); });
  EXPECT_TRUE(WaitFor([] { return FindWindowW(kPanelWindowClass, nullptr) != nullptr; }, 10000));
  EXPECT_TRUE(WaitFor([] { return Panel().firstStatusApplied && Panel().status.ok; }, 10000));
  EXPECT_EQ(Panel().status.networkError, status.networkError);
  EXPECT_EQ(Panel().status.direct.port, 7444);

  RunningTestChild closer({.arguments = u"post-close Brindle.NativePanel"});
  ui.join();
  EXPECT_EQ(exitCode, 0);
  Panel() = PanelState{};
  ResizePanelControls(0);
}

TEST(PanelRealHost, InANamespace) {
  NetworkNamespace ns("panel");
  ASSERT_TRUE(ns.ok());
  EXPECT_EQ(RunThisProgramInside(ns, "PanelRealHostInside.*", {}, 120000), 0);
}

}  // namespace
}  // namespace brindle::test
