// The running panel follows a display change: on Xorg with the dummy driver, a mode switch made
// with xrandr to a smaller screen reaches the panel as WM_DISPLAYCHANGE, and the panel fits its
// height to the new work area, its bottom edge on the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "panel/panel_state.h"
#include "panel/rows/device_rows.h"
#include "panel/window/panel_window.h"
#include "platform/windows.h"
#include "tests/panel/support/fake_host.h"
#include "tests/panel/support/running_panel.h"
#include "tests/panel/support/wait_for.h"
#include "tests/support/test_environment.h"
#include "tests/support/xorg_dummy_server.h"

namespace brindle::test {
namespace {

constexpr char kStatus[] =
    R"({"name":"studio-pc","url":"https://studio-pc.tail0123.ts.net:7443/","displays":[{"id":"1"}],)"
    R"("language":"en","direct":{"enabled":false,"port":7444,"addresses":[]}})";

// Enough devices for the panel to want its greatest height.
std::string Peers() {
  std::string peers = "[";
  for (int i = 0; i < 6; ++i) {
    if (i > 0) peers += ",";
    peers += R"({"dns":"device)" + std::to_string(i) + R"(.tail0123.ts.net","available":true,"latencyMs":20})";
  }
  return peers + "]";
}

TEST(PanelDisplayChangeTest, ASmallerScreenRefitsThePanelToItsWorkArea) {
  XorgDummyServer server;
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.ShowOutput("DUMMY0", {{1280, 1024, 60}, {800, 600, 60}}, true));
  ScopedMachineRoot machine;
  ScopedVariable display("DISPLAY", server.displayName());
  ScopedVariable fonts("FONTCONFIG_FILE", (SourceDir() / "tests/panel/support/fonts.conf").string());
  Host().Reset();
  Host().Script("/api/status", {.body = kStatus});
  Host().Script("/api/peers", {.body = Peers()});

  std::thread ui([] { RunPanel(nullptr, u"", SW_SHOW); });
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (window = FindWindowW(kPanelWindowClass, nullptr)) != nullptr; }, 10000));
  ASSERT_TRUE(WaitFor([] { return PanelPeerCount() == 6; }, 10000));
  RECT before{};
  // The devices make the panel grow to its greatest height, 620 DIP and the bottom frame.
  ASSERT_TRUE(WaitFor([&] { return GetWindowRect(window, &before) && before.bottom - before.top >= 620; }, 5000));

  server.Xrandr("--output DUMMY0 --mode " + DummyModeName({800, 600, 60}));
  ASSERT_EQ(server.CurrentMode("DUMMY0"), "800x600_60");
  RECT after{};
  EXPECT_TRUE(WaitFor(
      [&] {
        return GetWindowRect(window, &after) && after.bottom - after.top < before.bottom - before.top &&
               after.bottom <= 600;
      },
      5000))
      << "height " << after.bottom - after.top << ", bottom " << after.bottom;
  // 600 pixels less the frame and 48 DIP of room.
  EXPECT_LE(after.bottom - after.top, 600 - 48);
  EndRunningPanel(ui);
}

}  // namespace
}  // namespace brindle::test
