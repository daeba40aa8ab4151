#include "foundation/input_desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/user32/desktop_model.h"
#include "tests/support/desktop_model.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest's names
#include <X11/extensions/scrnsaver.h>

namespace brindle {
namespace {

using test::ScopedMachineRoot;

// Runs `body` on a thread of its own, which starts on "Default" like every new thread.
void OnFreshThread(const std::function<void()>& body) { std::thread(body).join(); }

struct Expected {
  bool switched, onInputDesktop, secureDesktop, stillElsewhere;
  std::uint32_t error;
};

void ExpectStatus(const InputDesktopStatus& status, const Expected& expected) {
  EXPECT_EQ(status.switched, expected.switched);
  EXPECT_EQ(status.onInputDesktop, expected.onInputDesktop);
  EXPECT_EQ(status.secureDesktop, expected.secureDesktop);
  EXPECT_EQ(status.stillElsewhere, expected.stillElsewhere);
  EXPECT_EQ(status.error, expected.error);
}

std::u16string SlotName(const DesktopSlot& slot) { return slot.desktop ? GetDesktopName(slot.desktop) : u""; }

struct Step {
  const char* inputDesktop;
  std::vector<std::uint32_t> refusedMasks;
  std::uint32_t setThreadDesktopError;
  Expected expected;
  std::u16string slotAfter;  // the desktop held in the slot afterwards ("" none)
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

const std::uint32_t kFallbackMask = DESKTOP_SWITCHDESKTOP | DESKTOP_WRITEOBJECTS | DESKTOP_READOBJECTS;

TEST(InputDesktopTest, ScenariosOnTheDesktopModel) {
  const Scenario scenarios[] = {
      {"already on Default", {{"Default", {}, 0, {false, true, false, false, 0}, u""}}},
      {"a UAC prompt comes, stays and goes",
       {{"Winlogon", {}, 0, {true, true, true, false, 0}, u"Winlogon"},
        {"Winlogon", {}, 0, {false, true, true, false, 0}, u"Winlogon"},
        {"Default", {}, 0, {true, true, false, false, 0}, u"Default"}}},
      {"the full access is refused, the reduced one is granted",
       {{"Winlogon", {GENERIC_ALL}, 0, {true, true, true, false, 0}, u"Winlogon"}}},
      {"both access masks refused",
       {{"Winlogon", {GENERIC_ALL, kFallbackMask}, 0, {false, false, false, false, ERROR_ACCESS_DENIED}, u""}}},
      {"the move fails with both names known",
       {{"Winlogon", {}, ERROR_BUSY, {false, false, true, true, ERROR_BUSY}, u""}}},
      {"the move back to Default fails",
       {{"Winlogon", {}, 0, {true, true, true, false, 0}, u"Winlogon"},
        {"Default", {}, ERROR_ACCESS_DENIED, {false, false, false, true, ERROR_ACCESS_DENIED}, u"Winlogon"}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    ScopedMachineRoot root;
    const std::size_t handlesBefore = platform::OpenDesktopHandleCount();
    OnFreshThread([&] {
      DesktopSlot slot;
      for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = scenario.steps[i];
        test::SetInputDesktop(step.inputDesktop);
        test::RefuseInputDesktopAccess(step.refusedMasks);
        test::FailSetThreadDesktop(step.setThreadDesktopError);
        ExpectStatus(SwitchThreadToInputDesktop(&slot), step.expected);
        EXPECT_EQ(SlotName(slot), step.slotAfter);
        // Only the slot's handle stays open: a replaced or unused one was closed.
        EXPECT_EQ(platform::OpenDesktopHandleCount() - handlesBefore, slot.desktop ? 1u : 0u);
      }
      CloseDesktopSlot(slot);
    });
    EXPECT_EQ(platform::OpenDesktopHandleCount(), handlesBefore);
  }
}

TEST(InputDesktopTest, ThreadSlotsAreClosedWhenTheirThreadsEnd) {
  ScopedMachineRoot root;
  test::SetInputDesktop("Winlogon");
  const std::size_t handlesBefore = platform::OpenDesktopHandleCount();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] {
      ExpectStatus(AttachToInputDesktop(), {true, true, true, false, 0});
      // The thread's desktop handle comes from GetThreadDesktop now; a second attach must leave
      // it open, since such handles are never closed by their users.
      HDESK current = GetThreadDesktop(GetCurrentThreadId());
      ExpectStatus(AttachToInputDesktop(), {false, true, true, false, 0});
      EXPECT_EQ(GetDesktopName(current), u"Winlogon");
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(platform::OpenDesktopHandleCount(), handlesBefore);
}

TEST(InputDesktopTest, GetDesktopNameReportsItsErrors) {
  ScopedMachineRoot root;
  std::uint32_t error = 99;
  EXPECT_EQ(GetDesktopName(nullptr, &error), u"");
  EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));

  HDESK desktop = OpenInputDesktop(0, FALSE, GENERIC_ALL);
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(GetDesktopName(desktop, &error), u"Default");
  EXPECT_EQ(error, 0u);
  ASSERT_TRUE(CloseDesktop(desktop));
  EXPECT_EQ(GetDesktopName(desktop, &error), u"");  // a closed handle
  EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));

  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // not a desktop
  EXPECT_EQ(GetDesktopName(event, &error), u"");
  EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
}

TEST(InputDesktopTest, RequestSendSasSetsTheServicesEventOnlyWhenItExists) {
  ScopedMachineRoot root;
  EXPECT_FALSE(RequestSendSas());
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"Global\\Brindle.SendSAS");
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(RequestSendSas());
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // set once
  CloseHandle(event);
  EXPECT_FALSE(RequestSendSas());
}

unsigned long IdleMs(Display* display) {
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  XScreenSaverQueryInfo(display, DefaultRootWindow(display), info);
  const unsigned long idle = info->idle;
  XFree(info);
  return idle;
}

TEST(InputDesktopTest, WakeConsoleDisplayResetsTheConsolesIdleTime) {
  ScopedMachineRoot root;
  test::XvfbServer server({.width = 640, .height = 480});
  ASSERT_TRUE(server.started());
  test::ScopedVariable display("DISPLAY", server.displayName());
  Display* oracle = XOpenDisplay(server.displayName().c_str());
  ASSERT_NE(oracle, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_GE(IdleMs(oracle), 2000u);
  OnFreshThread([] { WakeConsoleDisplay(); });
  EXPECT_LT(IdleMs(oracle), 1000u);
  XCloseDisplay(oracle);
}

}  // namespace
}  // namespace brindle
