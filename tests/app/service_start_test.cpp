#include "app/service/service_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/system/scoped_service_handle.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/service_registry.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

using test::ScopedAccountMark;

class ServiceStartTest : public ::testing::Test {
 protected:
  // Registers "Brindle" with an image that never becomes a service (this test program is no
  // Brindle.exe): starts are refused by the control manager after the image ends.
  void Install(DWORD startType) {
    auto elevated = ScopedAccountMark(platform::kElevatedVariable, true);
    ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    ASSERT_TRUE(manager);
    ScopedServiceHandle service(CreateServiceW(manager.get(), u"Brindle", u"Brindle", SERVICE_ALL_ACCESS,
                                               SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL,
                                               u"\"C:\\\\missing\\\\Brindle.exe\" --service", nullptr, nullptr,
                                               nullptr, nullptr, nullptr));
    ASSERT_TRUE(service);
  }
  static bool StartLockExists() {
    HANDLE lock = OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\Brindle.ServiceStart");
    if (lock == nullptr) return false;
    CloseHandle(lock);
    return true;
  }

  test::ScopedMachineRoot machine_;
};

TEST_F(ServiceStartTest, NotInstalledIsNothingToStartAndTakesNoLock) {
  const ServiceStartResult result = EnsureServiceRunning(true, nullptr);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.message, "");
  EXPECT_FALSE(IsServiceEnabled());
  EXPECT_FALSE(StartLockExists());
}

TEST_F(ServiceStartTest, CasesAndTheirTexts) {
  const std::atomic<bool> stopped{true};
  EXPECT_EQ(EnsureServiceRunning(true, &stopped).code, 4);

  Install(SERVICE_DISABLED);
  EXPECT_EQ(EnsureServiceRunning(true, nullptr).code, 0) << "disabled";
  EXPECT_FALSE(IsServiceEnabled());
}

TEST_F(ServiceStartTest, AStandardUserNeedsApproval) {
  Install(SERVICE_AUTO_START);
  EXPECT_TRUE(IsServiceEnabled()) << "installed and not disabled";
  const ServiceStartResult withoutPrompt = EnsureServiceRunning(false, nullptr);
  EXPECT_EQ(withoutPrompt.code, 5);
  EXPECT_EQ(withoutPrompt.message, "Administrator privileges are required to start the Brindle service.");
  // Brindle.exe beside the tests asks for approval; the machine model has no policy, so the
  // prompt is refused.
  const ServiceStartResult withPrompt = EnsureServiceRunning(true, nullptr);
  EXPECT_EQ(withPrompt.code, 4);
  EXPECT_EQ(withPrompt.message, "Administrator approval was cancelled while starting the Brindle service.");
}

TEST_F(ServiceStartTest, AStopDuringTheStartLockWaitEndsWithinAPoll) {
  Install(SERVICE_AUTO_START);
  HANDLE lock = CreateMutexW(nullptr, TRUE, u"Local\\Brindle.ServiceStart");
  ASSERT_NE(lock, nullptr);
  std::atomic<bool> stop{false};
  ServiceStartResult result;
  std::chrono::steady_clock::time_point stoppedAt;
  std::thread waiter([&] { result = EnsureServiceRunning(false, &stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stoppedAt = std::chrono::steady_clock::now();
  stop = true;
  waiter.join();
  EXPECT_EQ(result.code, 4);
  EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::milliseconds(200));
  ReleaseMutex(lock);
  CloseHandle(lock);
}

}  // namespace
}  // namespace brindle
