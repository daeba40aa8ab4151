// A second "--panel" start in the same session, both panels processes of the program on an Xvfb of
// the test's own: the first, minimised through its own minimise command, is restored, brought to
// the foreground and asked for an explicit update check, and the second exits with 0. The first
// has no host to reach (nothing listens on the loopback port in the test's network namespace), so
// its check runs in its own process and fails at the update server's ".invalid" name, which an
// explicit check reports in a box.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "panel/window/panel_messages.h"
#include "panel/window/panel_window.h"
#include "platform/base/machine_model.h"
#include "platform/windows.h"
#include "tests/panel/support/wait_for.h"
#include "tests/support/program_process.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

constexpr int kMinimiseCommand = 28;

std::string MessageBoxesOf(DWORD pid) {
  std::ifstream in(platform::MachineFolder("user32") + "/records");
  std::string boxes;
  const std::string prefix = "MessageBoxW\t" + std::to_string(pid) + "\t";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) boxes += line + "\n";
  }
  return boxes;
}

TEST(PanelSecondStartTest, RestoresTheMinimisedFirstPanelAndAsksItForACheck) {
  XvfbServer server({.width = 1600, .height = 1200});
  ASSERT_TRUE(server.started());
  ScopedMachineRoot machine;
  ScopedVariable display("DISPLAY", server.displayName());
  ScopedVariable port("BRINDLE_PANEL_PORT", std::nullopt);
  ScopedVariable fonts("FONTCONFIG_FILE", (SourceDir() / "tests/panel/support/fonts.conf").string());
  // The panels keep fontconfig's caches to their end, as the test programs do
  // (tests/support/third_party_leaks.cpp); the program itself carries no suppressions.
  ScopedTempDir scratch;
  const auto suppressions = scratch.path() / "leaks.supp";
  std::ofstream(suppressions) << "leak:libfontconfig.so\n";
  ScopedVariable leaks("LSAN_OPTIONS", "suppressions=" + suppressions.string());

  HANDLE first = StartProgram(u"--panel");
  ASSERT_NE(first, nullptr);
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (window = FindWindowW(kPanelWindowClass, nullptr)) != nullptr; }, 15000));
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 5000));

  // The panel's own minimise command, through the invoke message UI Automation uses.
  ASSERT_TRUE(PostMessageW(window, kAutomationInvokeMessage, kMinimiseCommand, 0));
  ASSERT_TRUE(WaitFor([&] { return IsIconic(window) != FALSE; }, 5000));
  EXPECT_FALSE(IsWindowVisible(window));

  HANDLE second = StartProgram(u"--panel --check-updates");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ExitCodeWithin(second, 15000), 0u);
  CloseHandle(second);
  EXPECT_TRUE(WaitFor([&] { return IsIconic(window) == FALSE && IsWindowVisible(window) != FALSE; }, 5000));
  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == window; }, 5000));
  EXPECT_EQ(FindWindowW(kPanelWindowClass, nullptr), window) << "no second panel window";

  // The explicit check runs in the first panel: with no update server to reach, its warning box.
  const DWORD pid = GetProcessId(first);
  EXPECT_TRUE(WaitFor([&] { return !MessageBoxesOf(pid).empty(); }, 30000));
  EXPECT_NE(MessageBoxesOf(pid).find("Update"), std::string::npos) << MessageBoxesOf(pid);

  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(ExitCodeWithin(first, 10000), 0u);
  CloseHandle(first);
}

}  // namespace
}  // namespace brindle::test
