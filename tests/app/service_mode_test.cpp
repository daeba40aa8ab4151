#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/winsvc.h"
#include "platform/combase/combaseapi.h"
#include "platform/netfw/netfw.h"
#include "platform/windows.h"
#include "platform/wtsapi32/wtsapi32.h"
#include "tests/support/local_host_probe.h"
#include "tests/support/program_process.h"
#include "tests/support/test_environment.h"

namespace {

using brindle::test::ScopedAccountMark;

class ServiceModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(machine_.path() / "session");
    std::ofstream(machine_.path() / "session" / "console-user") << "alice\n" << machine_.path().string() << "\n";
  }
  void TearDown() override {
    // Whatever the test left running goes with the service's removal.
    auto elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
    Run(u"--uninstall-service", 20000);
  }

  // Runs Brindle.exe with the tail to its end; its exit code (STILL_ACTIVE when it did not end).
  static DWORD Run(const std::u16string& tail, DWORD limitMs, const std::filesystem::path& program = {}) {
    HANDLE process = brindle::test::StartProgram(tail, program);
    if (process == nullptr) return STILL_ACTIVE;
    const DWORD code = brindle::test::ExitCodeWithin(process, limitMs);
    if (code == STILL_ACTIVE) TerminateProcess(process, 1);
    CloseHandle(process);
    return code;
  }
  // Runs a copy of Brindle.exe placed in a folder with the given mode bits.
  static DWORD RunCopyIn(const std::filesystem::path& folder, std::filesystem::perms mode, const std::u16string& tail) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(brindle::test::BinDir() / "Brindle.exe", folder / "Brindle.exe",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(folder, mode);
    return Run(tail, 20000, folder / "Brindle.exe");
  }
  std::vector<std::string> History() const {
    std::vector<std::string> lines;
    std::ifstream file(machine_.path() / "services" / "brindle" / "status-history");
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
  }
  static DWORD SasPolicy() {
    DWORD value = 12345;
    DWORD size = sizeof value;
    RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                 u"SoftwareSASGeneration", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
  }

  // The program a firewall rule of that name lets in; "<none>" without such a rule.
  static std::u16string FirewallRuleProgram(const char16_t* name) {
    std::u16string program = u"<none>";
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    INetFwPolicy2* policy = nullptr;
    INetFwRules* rules = nullptr;
    INetFwRule* rule = nullptr;
    BSTR ruleName = SysAllocString(name);
    if (SUCCEEDED(CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2,
                                   reinterpret_cast<void**>(&policy))) &&
        SUCCEEDED(policy->get_Rules(&rules)) && SUCCEEDED(rules->Item(ruleName, &rule))) {
      BSTR application = nullptr;
      rule->get_ApplicationName(&application);
      program = application == nullptr ? u"" : application;
      SysFreeString(application);
    }
    SysFreeString(ruleName);
    if (rule) rule->Release();
    if (rules) rules->Release();
    if (policy) policy->Release();
    CoUninitialize();
    return program;
  }

  brindle::test::ScopedMachineRoot machine_;
};

TEST_F(ServiceModeTest, InstalledServiceHostsThroughItsChildUntilUninstalled) {
  EXPECT_EQ(Run(u"--install-service", 20000), 1u) << "a standard user cannot open the manager for creation";
  EXPECT_EQ(FirewallRuleProgram(u"Brindle (TCP)"), u"<none>") << "nor change the firewall";
  {
    auto elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
    ASSERT_EQ(Run(u"--install-service", 20000), 0u);
  }
  const std::string status = brindle::test::WaitForLocalStatus(200);
  ASSERT_FALSE(status.empty()) << "the service's host child answers";
  EXPECT_NE(status.find("\"remoteUnlock\":true"), std::string::npos) << status;
  EXPECT_EQ(SasPolicy(), 1u) << "the installation allowed services to send Ctrl+Alt+Del";
  for (const char16_t* rule : {u"Brindle (UDP)", u"Brindle (TCP)"}) {
    EXPECT_TRUE(FirewallRuleProgram(rule).ends_with(u"\\Brindle.exe")) << "the installation let peers in";
  }
  // The service reported its way up: START_PENDING (3000 ms), then RUNNING accepting 0x85.
  const auto history = History();
  ASSERT_GE(history.size(), 2u);
  EXPECT_EQ(history[0], "2 0 0 3000");
  EXPECT_EQ(history[1], "4 133 0 0");

  // The test's own handle keeps the removed service's folder readable until it closes.
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE held = OpenServiceW(manager, u"Brindle", SERVICE_QUERY_STATUS);
  ASSERT_NE(held, nullptr);
  // A second installation of the running service changes its configuration, not its process.
  {
    auto elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
    EXPECT_EQ(Run(u"--install-service", 20000), 0u);
    EXPECT_EQ(History().size(), history.size()) << "not restarted";
    ASSERT_EQ(Run(u"--uninstall-service", 20000), 0u);
  }
  EXPECT_EQ(brindle::test::LocalHostGet("/api/status"), "") << "the host child stopped with the service";
  const auto stopped = History();
  ASSERT_GE(stopped.size(), 4u);
  EXPECT_EQ(stopped[stopped.size() - 2], "3 0 0 5000");
  EXPECT_EQ(stopped.back(), "1 0 0 0");
  CloseServiceHandle(held);
  CloseServiceHandle(manager);
  EXPECT_FALSE(std::filesystem::exists(machine_.path() / "services" / "brindle")) << "removed";
  auto elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
  EXPECT_EQ(Run(u"--uninstall-service", 20000), 0u) << "removing what is not installed succeeds";
}

// The host asks for Ctrl+Alt+Del through the service's event; the service sends it at most once
// per 500 ms.
TEST_F(ServiceModeTest, SecureAttentionRequestsAreSpacedHalfASecondApart) {
  {
    auto elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
    ASSERT_EQ(Run(u"--install-service", 20000), 0u);
  }
  HANDLE event = nullptr;
  {
    // The event admits only LocalSystem, which the host child runs as.
    auto system = ScopedAccountMark(brindle::platform::kLocalSystemVariable, true);
    event = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Global\\Brindle.SendSAS");
  }
  ASSERT_NE(event, nullptr);
  auto calls = [this] {
    std::ifstream file(machine_.path() / "sas" / "calls");
    int lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
  };
  SetEvent(event);
  Sleep(100);
  SetEvent(event);
  Sleep(1000);
  EXPECT_EQ(calls(), 1) << "the second request came 100 ms after the first";
  SetEvent(event);
  Sleep(600);
  SetEvent(event);
  Sleep(1000);
  EXPECT_EQ(calls(), 3) << "600 ms apart, both went through";
  std::ifstream file(machine_.path() / "sas" / "calls");
  std::string pid, asUser;
  ASSERT_TRUE(file >> pid >> asUser);
  EXPECT_EQ(asUser, "0") << "sent as a service, not as a user's application";
  CloseHandle(event);
}

TEST_F(ServiceModeTest, AStopEventMadeByAnotherAccountKeepsTheServiceFromStartingChildren) {
  // Any account could create the child's stop event first and then stop every host child.
  HANDLE squatted = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.ServiceStop");
  ASSERT_NE(squatted, nullptr);
  {
    auto elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
    EXPECT_EQ(Run(u"--install-service", 20000), 4u) << "the service stopped instead of running";
  }
  EXPECT_EQ(brindle::test::LocalHostGet("/api/status"), "") << "no host child ever started";
  const auto history = History();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back(), "1 0 183 0");
  CloseHandle(squatted);
}

TEST_F(ServiceModeTest, StartCommandsReportTheirCases) {
  EXPECT_EQ(Run(u"--start-service", 20000), 2u) << "not installed";
  std::filesystem::create_directories(machine_.path() / "shell32");
  std::ofstream(machine_.path() / "shell32" / "runas-policy") << "refuse\n";
  EXPECT_EQ(Run(u"--request-start-service", 20000), 2u) << "the approval prompt was refused";
  std::ofstream(machine_.path() / "shell32" / "runas-policy") << "approve\n";
  EXPECT_EQ(Run(u"--request-start-service", 20000), 1u) << "approved, but the elevated start found no service";
  std::ofstream(machine_.path() / "shell32" / "runas-policy") << "approve-without-handle\n";
  EXPECT_EQ(Run(u"--request-start-service", 20000), 0u) << "no handle came back to wait for";

  auto elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
  ASSERT_EQ(Run(u"--install-service", 20000), 0u);
  EXPECT_EQ(Run(u"--start-service", 20000), 0u) << "already running";
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceW(manager, u"Brindle", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(Run(u"--start-service", 20000), 5u) << "disabled";
  // A service marked for deletion while a handle holds it cannot be reconfigured: the
  // installation fails instead of reporting success.
  ASSERT_TRUE(DeleteService(service));
  EXPECT_EQ(Run(u"--install-service", 20000), 2u);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

TEST_F(ServiceModeTest, AnImageInAFolderOthersMayWriteIsNeverInstalled) {
  brindle::test::ScopedTempDir temp;
  auto elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
  EXPECT_EQ(RunCopyIn(temp.path() / "open", std::filesystem::perms::all, u"--install-service"), 5u);
  EXPECT_FALSE(std::filesystem::exists(machine_.path() / "services" / "brindle")) << "nothing registered";
  EXPECT_EQ(SasPolicy(), 12345u) << "nor the policy written";
}

// The service's children as ps sees them, an independent view of the process tree.
std::vector<int> ChildrenOf(DWORD pid) {
  std::vector<int> children;
  const std::string command = "ps -o pid= --ppid " + std::to_string(pid) + " 2>/dev/null";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    int child = 0;
    while (fscanf(pipe, "%d", &child) == 1) children.push_back(child);
    pclose(pipe);
  }
  return children;
}

// One variable of a process's starting environment, from procfs.
std::string EnvironmentOf(int pid, const std::string& name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string entry;
  while (std::getline(file, entry, '\0')) {
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
  }
  return {};
}

std::string CommandLineOf(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), {});
  for (char& c : all) {
    if (c == '\0') c = ' ';
  }
  return all;
}

TEST_F(ServiceModeTest, TheChildFollowsTheConsoleAndItsExitsAreRecorded) {
  {
    auto elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
    ASSERT_EQ(Run(u"--install-service", 20000), 0u);
  }
  ASSERT_FALSE(brindle::test::WaitForLocalStatus(200).empty());
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceW(manager, u"Brindle", SERVICE_QUERY_STATUS);
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                                   &needed));
  const DWORD servicePid = status.dwProcessId;
  auto children = ChildrenOf(servicePid);
  ASSERT_EQ(children.size(), 1u);
  const int first = children[0];
  EXPECT_EQ(EnvironmentOf(first, "BRINDLE_SESSION_ID"), "1");
  EXPECT_EQ(EnvironmentOf(first, "BRINDLE_LOCAL_SYSTEM"), "1");
  EXPECT_EQ(EnvironmentOf(first, "BRINDLE_DESKTOP"), "winsta0\\default");
  EXPECT_NE(CommandLineOf(first).find("--host"), std::string::npos);

  // The console moves to session 2: the old child stops, a new one starts there.
  ASSERT_TRUE(brindle::platform::SetConsoleSession(2));
  int second = 0;
  for (int i = 0; i < 200 && second == 0; ++i) {
    for (int child : ChildrenOf(servicePid)) {
      if (child != first && EnvironmentOf(child, "BRINDLE_SESSION_ID") == "2") second = child;
    }
    Sleep(50);
  }
  ASSERT_NE(second, 0) << "a child in session 2";
  EXPECT_NE(CommandLineOf(second).find("--host"), std::string::npos);

  // A child killed from outside is an unexpected exit: recorded, then replaced.
  ASSERT_FALSE(brindle::test::WaitForLocalStatus(200).empty());
  kill(second, SIGKILL);
  std::string at;
  for (int i = 0; i < 200 && at.empty(); ++i) {
    WCHAR buffer[64] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brindle\\ServiceDiag", u"LastChildExitAt", RRF_RT_REG_SZ,
                     nullptr, buffer, &size) == ERROR_SUCCESS) {
      for (WCHAR c : buffer) {
        if (c == 0) break;
        at += static_cast<char>(c);
      }
    }
    Sleep(50);
  }
  // "YYYY-MM-DDThh:mm:ssZ"
  const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
  bool shaped = at.size() == shape.size();
  for (std::size_t i = 0; shaped && i < at.size(); ++i) {
    shaped = shape[i] == 'd' ? (at[i] >= '0' && at[i] <= '9') : at[i] == shape[i];
  }
  EXPECT_TRUE(shaped) << at;
  std::ifstream log(machine_.path() / "eventlog" / "Application.jsonl");
  std::string entry;
  std::getline(log, entry);
  EXPECT_NE(entry.find("\"id\":1001"), std::string::npos) << entry;
  EXPECT_NE(entry.find("pid=" + std::to_string(second) + ", session=2) exited unexpectedly"), std::string::npos)
      << entry;
  EXPECT_FALSE(brindle::test::WaitForLocalStatus(300).empty()) << "a new child hosts again";
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

}  // namespace
