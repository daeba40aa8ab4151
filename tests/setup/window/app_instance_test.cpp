// Whether the program runs in this session, as the setup window asks before an install: the
// host's or the tray's mutex (also one this process may not open), or the tray's window.
#include "setup/window/app_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/advapi32/process_token.h"
#include "platform/windows.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

namespace brindle {
namespace {

using std::chrono::seconds;

class AppInstanceTest : public ::testing::Test {
 protected:
  test::ScopedMachineRoot machine_;
  test::ScopedVariable unelevated_ = test::ScopedAccountMark(platform::kElevatedVariable, false);
};

TEST_F(AppInstanceTest, NothingRunsUntilAMutexIsHeld) {
  EXPECT_FALSE(IsAppInstanceRunning());
  for (const char16_t* name : {u"Local\\Brindle.Host", u"Local\\Brindle.Tray"}) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    ASSERT_NE(mutex, nullptr);
    EXPECT_TRUE(MutexExists(name));
    EXPECT_TRUE(IsAppInstanceRunning());
    CloseHandle(mutex);
    EXPECT_FALSE(IsAppInstanceRunning());
  }
}

TEST_F(AppInstanceTest, AMutexThisProcessMayNotOpenStillExists) {
  // An elevated host's mutex carries its token's default DACL: administrators and the system.
  test::RunningTestChild host({.arguments = u"hold-mutex Local\\Brindle.Host 20000",
                               .addedVariables = {std::string(platform::kElevatedVariable) + "=1"}});
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(test::WaitUntil(
      [] {
        const HANDLE probe = OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\Brindle.Host");
        if (probe != nullptr) CloseHandle(probe);
        return probe == nullptr && GetLastError() == ERROR_ACCESS_DENIED;
      },
      seconds(10)));
  EXPECT_TRUE(MutexExists(u"Local\\Brindle.Host"));
  EXPECT_TRUE(IsAppInstanceRunning());
}

TEST_F(AppInstanceTest, TheTraysWindowCounts) {
  test::XvfbServer server;
  ASSERT_TRUE(server.started());
  test::ScopedVariable display("DISPLAY", server.displayName());
  const std::filesystem::path messages = machine_.path() / "tray-messages";
  test::RunningTestChild tray({.arguments = u"window BrindleHost " + std::u16string(messages.u16string())});
  ASSERT_TRUE(tray.started());
  EXPECT_TRUE(test::WaitUntil([] { return IsAppInstanceRunning(); }, seconds(10)));
}

}  // namespace
}  // namespace brindle
