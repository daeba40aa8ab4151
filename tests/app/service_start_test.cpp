#include "app/service/service_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include <algorithm>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/system/scoped_service_handle.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/service_registry.h"
#include "platform/base/path_mapping.h"
#include "tests/support/private_network.h"
#include "tests/support/program_process.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

using test::ScopedAccountMark;

// The service's host child binds the fixed port; this program keeps it to a network of its own.
class PrivateNetwork : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(test::EnterPrivateLoopbackNetwork()); }
};
const auto* const kPrivateNetwork = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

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

// Whether the service is this machine's host, for every state it can report and every start
// type: running or on its way up always counts, otherwise only a service not disabled does.
TEST_F(ServiceStartTest, EnabledMatrixOverStatesAndStartTypes) {
  struct Row {
    DWORD state;
    bool upOrComing;
  };
  const Row states[] = {{SERVICE_STOPPED, false},         {SERVICE_START_PENDING, true}, {SERVICE_STOP_PENDING, false},
                        {SERVICE_RUNNING, true},          {SERVICE_CONTINUE_PENDING, true},
                        {SERVICE_PAUSE_PENDING, false},   {SERVICE_PAUSED, false}};
  for (const DWORD startType : {SERVICE_AUTO_START, SERVICE_DEMAND_START, SERVICE_DISABLED}) {
    for (const Row& row : states) {
      for (const bool elevated : {false, true}) {
        SCOPED_TRACE("start type " + std::to_string(startType) + ", state " + std::to_string(row.state) +
                     (elevated ? ", elevated" : ", standard user"));
        test::ScopedMachineRoot machine;
        Install(startType);
        if (row.state != SERVICE_STOPPED) {
          // This test process stands in for the service's process.
          ASSERT_TRUE(platform::SetServiceProcess(u"Brindle", GetCurrentProcessId()));
          ASSERT_TRUE(platform::WriteReportedStatus(
              u"Brindle", {.state = row.state, .pid = GetCurrentProcessId()}, false));
        }
        auto mark = ScopedAccountMark(platform::kElevatedVariable, elevated);
        EXPECT_EQ(IsServiceEnabled(), row.upOrComing || startType != SERVICE_DISABLED);
        ASSERT_TRUE(platform::SetServiceProcess(u"Brindle", 0));
      }
    }
  }
}

// Two processes asking at once start the service once: the start lock orders them, and the
// second finds the service running.
TEST_F(ServiceStartTest, TwoRacingProcessesStartItOnce) {
  {
    auto elevated = ScopedAccountMark(platform::kElevatedVariable, true);
    ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    const std::u16string image =
        u"\"" + platform::WindowsPathFromLinux((test::BinDir() / "Brindle.exe").string()) + u"\" --service";
    ScopedServiceHandle service(CreateServiceW(manager.get(), u"Brindle", u"Brindle", SERVICE_ALL_ACCESS,
                                               SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                               image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(service);
  }
  auto elevated = ScopedAccountMark(platform::kElevatedVariable, true);
  std::vector<pid_t> racers;
  for (int i = 0; i < 2; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(EnsureServiceRunning(false, nullptr).code);
    racers.push_back(child);
  }
  std::vector<int> codes;
  for (pid_t racer : racers) {
    int status = 0;
    ASSERT_EQ(waitpid(racer, &status, 0), racer);
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{1, 2})) << "one started it, the other found it running";
  std::ifstream history(machine_.path() / "services" / "brindle" / "status-history");
  int startPending = 0;
  for (std::string line; std::getline(history, line);) startPending += line.rfind("2 ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(startPending, 1) << "one service process";
  HANDLE uninstall = test::StartProgram(u"--uninstall-service");
  ASSERT_NE(uninstall, nullptr);
  EXPECT_EQ(test::ExitCodeWithin(uninstall, 20000), 0u);
  CloseHandle(uninstall);
}

}  // namespace
}  // namespace brindle
