// The fixture of the tests that run the real panel (RunPanel on a UI thread of the test) against
// the fake host, on the program's shared Xvfb, driven with xdotool. Each test gets a fresh machine
// root, the tests' fonts, and the fake host answering the status and the devices with the bodies
// its fixture names; the panel is ended after each test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "panel/window/panel_window.h"
#include "platform/windows.h"
#include "tests/panel/support/fake_host.h"
#include "tests/panel/support/running_panel.h"
#include "tests/rtc/command_output.h"
#include "tests/support/shared_xvfb_test.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_for.h"

namespace brindle::test {

class RunningPanelFixture : public SharedXvfbTest<1600, 1200> {
 protected:
  explicit RunningPanelFixture(const char* statusBody, const char* peersBody = R"({"peers":[]})")
      : statusBody_(statusBody), peersBody_(peersBody) {}

  static void SetUpTestSuite() {
    SharedXvfbTest::SetUpTestSuite();
    Host();
  }
  void SetUp() override {
    SharedXvfbTest::SetUp();
    if (HasFatalFailure()) return;
    Host().Reset();
    Host().Script("/api/status", {.body = statusBody_});
    Host().Script("/api/peers", {.body = peersBody_});
  }
  void TearDown() override { EndRunningPanel(ui_); }

  // Starts RunPanel with the command line's tail, its exit code kept in exitCode_, and waits for
  // its window: nullptr when none came.
  HWND LaunchPanel(const std::u16string& tail = u"") {
    exitCode_ = -1;
    ui_ = std::thread([this, tail] { exitCode_ = RunPanel(nullptr, tail, SW_SHOW); });
    HWND window = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (window = FindWindowW(kPanelWindowClass, nullptr)) != nullptr; }, 10000));
    return window;
  }
  // LaunchPanel, then waits for the first status and lets it settle into the view.
  HWND StartPanel(const std::u16string& tail = u"") {
    const HWND window = LaunchPanel(tail);
    EXPECT_TRUE(WaitFor([] { return !Host().LogOf("/api/status").empty(); }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return window;
  }

  static void Xdotool(const std::string& arguments) { CommandOutput("xdotool " + arguments + " 2>&1"); }
  static void Click(POINT point) {
    Xdotool("mousemove " + std::to_string(point.x) + " " + std::to_string(point.y) + " click 1");
  }

  ScopedMachineRoot machine_;
  ScopedVariable fonts_{"FONTCONFIG_FILE", (SourceDir() / "tests/panel/support/fonts.conf").string()};
  std::thread ui_;
  std::atomic<int> exitCode_{-1};

 private:
  const char* statusBody_;
  const char* peersBody_;
};

}  // namespace brindle::test
