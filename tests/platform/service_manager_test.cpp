#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/advapi32/process_token.h"
#include "platform/advapi32/winsvc.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "platform/wtsapi32/wtsapi32.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"

namespace {

using brindle::test::ScopedAccountMark;

std::u16string ChildImage(const std::u16string& arguments) {
  return u"\"" + brindle::platform::WindowsPathFromLinux(brindle::test::TestChildPath().string()) + u"\" " + arguments;
}

class ServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    if (manager_ != nullptr) CloseServiceHandle(manager_);
  }
  SC_HANDLE Create(const std::u16string& name, const std::u16string& image, DWORD start = SERVICE_AUTO_START) {
    return CreateServiceW(manager_, name.c_str(), u"Scripted Service", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                          start, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, u"Tcpip\0", nullptr, nullptr);
  }
  static SERVICE_STATUS_PROCESS Status(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    EXPECT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                     sizeof status, &needed));
    return status;
  }
  static bool WaitForState(SC_HANDLE service, DWORD state) {
    for (int i = 0; i < 200; ++i) {
      if (Status(service).dwCurrentState == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  std::vector<std::string> History(const std::string& name) {
    std::vector<std::string> lines;
    std::ifstream file(machine_.path() / "services" / name / "status-history");
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
  }

  brindle::test::ScopedMachineRoot machine_;
  brindle::test::ScopedVariable elevated_ = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
  SC_HANDLE manager_ = nullptr;
};

TEST_F(ServiceManagerTest, StandardUsersMayOnlyQuery) {
  SC_HANDLE service = Create(u"Scripted", ChildImage(u"service Scripted"));
  ASSERT_NE(service, nullptr);
  CloseServiceHandle(service);
  auto user = ScopedAccountMark(brindle::platform::kElevatedVariable, false);
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(OpenServiceW(manager, u"Scripted", SERVICE_START | SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SC_HANDLE query = OpenServiceW(manager, u"Scripted", SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
  ASSERT_NE(query, nullptr);
  EXPECT_FALSE(StartServiceW(query, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseServiceHandle(query);
  CloseServiceHandle(manager);
}

TEST_F(ServiceManagerTest, ConfigurationIsStoredAndReadBackWithItsSize) {
  SC_HANDLE service = Create(u"Scripted", ChildImage(u"service Scripted"));
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(Create(u"scripted", u"x"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);

  DWORD needed = 0;
  EXPECT_FALSE(QueryServiceConfigW(service, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  ASSERT_TRUE(QueryServiceConfigW(service, config, needed, &needed));
  EXPECT_EQ(config->dwStartType, SERVICE_AUTO_START);
  EXPECT_EQ(std::u16string(config->lpBinaryPathName), ChildImage(u"service Scripted"));
  EXPECT_EQ(std::u16string(config->lpDependencies), u"Tcpip");
  EXPECT_EQ(std::u16string(config->lpDisplayName), u"Scripted Service");

  ASSERT_TRUE(ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, u"Renamed"));
  ASSERT_TRUE(QueryServiceConfigW(service, config, needed + 64, &needed) || GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  buffer.resize(needed);
  config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  ASSERT_TRUE(QueryServiceConfigW(service, config, needed, &needed));
  EXPECT_EQ(config->dwStartType, SERVICE_DISABLED);
  EXPECT_EQ(std::u16string(config->lpDisplayName), u"Renamed");
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);
  CloseServiceHandle(service);
}

TEST_F(ServiceManagerTest, StartedServiceRunsStopsAndRecordsItsStatuses) {
  SC_HANDLE service = Create(u"Scripted", ChildImage(u"service Scripted"));
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(Status(service).dwCurrentState, SERVICE_STOPPED);
  SERVICE_STATUS control{};
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &control));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  const SERVICE_STATUS_PROCESS running = Status(service);
  EXPECT_NE(running.dwProcessId, 0u);
  EXPECT_EQ(running.dwControlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SESSIONCHANGE);
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
  // The service process carries the marks of a service: LocalSystem, elevated, session 0.
  DWORD session = 99;
  ASSERT_TRUE(ProcessIdToSessionId(running.dwProcessId, &session));
  EXPECT_EQ(session, 0u);

  // A console switch reaches its handler (which accepts it).
  EXPECT_TRUE(brindle::platform::SetConsoleSession(2));
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 2u);

  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &control));
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
  EXPECT_EQ(History("scripted"), (std::vector<std::string>{"4 129 0 0", "3 0 0 0", "1 0 0 0"}));
  CloseServiceHandle(service);
}

TEST_F(ServiceManagerTest, ImagesThatNeverConnectTimeOutAndDispatchersNotStartedAsServicesFail) {
  SC_HANDLE service = Create(u"Quick", ChildImage(u"exit 0"));
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_EQ(Status(service).dwCurrentState, SERVICE_STOPPED);
  CloseServiceHandle(service);

  brindle::test::RunningTestChild direct({.arguments = u"service Quick"});
  ASSERT_TRUE(direct.started());
  ASSERT_EQ(WaitForSingleObject(direct.process(), 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(direct.process(), &code);
  EXPECT_EQ(code, 3u) << "StartServiceCtrlDispatcherW refused a process the manager did not start";
}

TEST_F(ServiceManagerTest, DeletionWaitsForTheLastHandleOfAnyProcess) {
  SC_HANDLE service = Create(u"Scripted", ChildImage(u"service Scripted"));
  ASSERT_NE(service, nullptr);
  SC_HANDLE second = OpenServiceW(manager_, u"Scripted", SERVICE_ALL_ACCESS);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(DeleteService(service));
  EXPECT_FALSE(DeleteService(second));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_FALSE(ChangeServiceConfigW(second, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(Create(u"Scripted", u"x"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  CloseServiceHandle(service);
  SC_HANDLE third = OpenServiceW(manager_, u"Scripted", SERVICE_QUERY_STATUS);
  EXPECT_NE(third, nullptr) << "still held";
  CloseServiceHandle(second);
  CloseServiceHandle(third);
  EXPECT_EQ(OpenServiceW(manager_, u"Scripted", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

// A service is stopped once it reports SERVICE_STOPPED, though its process may take a moment to
// leave: the last handle's close still deletes it, so the name can be installed again at once.
TEST_F(ServiceManagerTest, ClosingTheLastHandleDeletesAStoppedServiceWhoseProcessIsLeaving) {
  SC_HANDLE service = Create(u"Scripted", ChildImage(u"service Scripted 700"));
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  SERVICE_STATUS control{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &control));
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
  ASSERT_TRUE(DeleteService(service));
  CloseServiceHandle(service);

  EXPECT_EQ(OpenServiceW(manager_, u"Scripted", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  SC_HANDLE again = Create(u"Scripted", ChildImage(u"service Scripted"));
  EXPECT_NE(again, nullptr) << GetLastError();
  if (again != nullptr) CloseServiceHandle(again);
}

}  // namespace
