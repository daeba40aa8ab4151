// The command line as the user meets it: Brindle.exe run with a command word, against the real
// tray and host (on an X server of the test's own) and the real service, inside a network
// namespace of this test program's own. curl's view of /api/status is the oracle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/json_parser.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/winsvc.h"
#include "platform/windows.h"
#include "tests/support/local_host_probe.h"
#include "tests/support/private_network.h"
#include "tests/support/program_process.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace {

using brindle::test::ScopedAccountMark;

class PrivateNetwork : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(brindle::test::EnterPrivateLoopbackNetwork()); }
};
const auto* const kPrivateNetwork = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

struct Output {
  int code = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class CliProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new brindle::test::XvfbServer({.width = 800, .height = 600}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->started());
    std::filesystem::create_directories(machine_.path() / "session");
    std::ofstream(machine_.path() / "session" / "console-user") << "alice\n" << machine_.path().string() << "\n";
  }
  void TearDown() override {
    Cli("stop");
    auto elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
    HANDLE process = brindle::test::StartProgram(u"--uninstall-service");
    if (process != nullptr) {
      brindle::test::ExitCodeWithin(process, 20000);
      CloseHandle(process);
    }
  }

  // Brindle.exe with the words, its streams in files: what a script running it sees.
  Output Cli(const std::string& words) {
    const std::filesystem::path out = temp_.path() / "out";
    const std::filesystem::path err = temp_.path() / "err";
    const std::string command = "'" + (brindle::test::BinDir() / "Brindle.exe").string() + "' " + words + " >'" +
                                out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  }
  static void SetRunasPolicy(const std::filesystem::path& root, const char* policy) {
    std::filesystem::create_directories(root / "shell32");
    std::ofstream(root / "shell32" / "runas-policy") << policy << "\n";
  }
  std::vector<std::string> ShellExecuteRecords() const {
    std::vector<std::string> records;
    std::ifstream file(machine_.path() / "user32" / "records");
    for (std::string line; std::getline(file, line);) {
      if (line.rfind("ShellExecute\t", 0) == 0) records.push_back(line);
    }
    return records;
  }
  static bool TrayWindowExists() { return FindWindowW(u"BrindleHost", nullptr) != nullptr; }
  static DWORD ServiceState() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, u"Brindle", SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    const bool read = service != nullptr && QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                                                 reinterpret_cast<LPBYTE>(&status), sizeof status, &needed);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    return read ? status.dwCurrentState : 0;
  }

  static brindle::test::XvfbServer* server_;
  brindle::test::ScopedMachineRoot machine_;
  brindle::test::ScopedTempDir temp_;
  brindle::test::ScopedVariable display_{"DISPLAY", server_ != nullptr ? server_->displayName() : std::string()};
};

brindle::test::XvfbServer* CliProgramTest::server_ = nullptr;

TEST_F(CliProgramTest, StartReportsStatusAndStopEndsTheTray) {
  Output output = Cli("status");
  EXPECT_EQ(output.code, 1);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err.rfind("Status:   Not running\nPeers:    unavailable (", 0), 0u) << output.err;
  EXPECT_TRUE(output.err.ends_with("\nAction required:\n  - Brindle is not running. Run `brindle start`.\n")) << output.err;

  output = Cli("start");
  EXPECT_EQ(output.code, 0) << output.err;
  const brindle::JsonValue status = brindle::ParseJson(brindle::test::LocalHostGet("/api/status"));
  ASSERT_TRUE(brindle::IsJsonValueObject(status)) << "the tray hosts";
  const std::string networkError = brindle::ReadJsonStringMember(status, "networkError", "");
  ASSERT_FALSE(networkError.empty()) << "no Tailscale here";
  EXPECT_EQ(output.out.rfind("Device:   " + brindle::ReadJsonStringMember(status, "name", "") + "\n", 0), 0u)
      << output.out;
  EXPECT_NE(output.out.find("Status:   Action required\n"), std::string::npos) << output.out;
  EXPECT_NE(output.out.find("URL:      (unavailable)\n"), std::string::npos);
  EXPECT_NE(output.out.find("\nAction required:\n  - " + networkError + "\n"), std::string::npos) << output.out;
  EXPECT_NE(output.out.find("\nHelp:     https://"), std::string::npos);
  EXPECT_TRUE(TrayWindowExists());

  output = Cli("url");
  EXPECT_EQ(output.code, 1);
  EXPECT_EQ(output.err, "Error: " + networkError + "\n");

  output = Cli("status");
  EXPECT_EQ(output.code, 0);
  EXPECT_NE(output.out.find("Peers:    unavailable ("), std::string::npos) << output.out;

  output = Cli("stop");
  EXPECT_EQ(output.code, 0);
  EXPECT_EQ(output.out, "Stopped Brindle.\n");
  EXPECT_FALSE(TrayWindowExists());
  EXPECT_EQ(brindle::test::LocalHostGet("/api/status"), "") << "the port is closed";
  output = Cli("stop");
  EXPECT_EQ(output.out, "Brindle is not running.\n");
  EXPECT_EQ(Cli("status").code, 1);
}

TEST_F(CliProgramTest, StoppingTheServiceFromAStandardTerminalAsksForElevation) {
  {
    auto elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
    HANDLE install = brindle::test::StartProgram(u"--install-service");
    ASSERT_NE(install, nullptr);
    ASSERT_EQ(brindle::test::ExitCodeWithin(install, 20000), 0u);
    CloseHandle(install);
  }
  ASSERT_EQ(ServiceState(), SERVICE_RUNNING);

  SetRunasPolicy(machine_.path(), "refuse");
  Output output = Cli("stop");
  EXPECT_EQ(output.code, 1);
  EXPECT_EQ(output.err,
            "Error: Brindle is running as a Windows service. Run from an elevated terminal or approve UAC to stop it.\n");
  EXPECT_EQ(ServiceState(), SERVICE_RUNNING);

  SetRunasPolicy(machine_.path(), "approve");
  output = Cli("stop");
  EXPECT_EQ(output.code, 0) << output.err;
  EXPECT_EQ(output.out, "Stopped Brindle.\n");
  EXPECT_EQ(ServiceState(), SERVICE_STOPPED);
  const std::vector<std::string> shell = ShellExecuteRecords();
  ASSERT_FALSE(shell.empty());
  // "<function>\t<process id>\t<verb>\t<file>\t<parameters>...", backslashes written twice.
  std::vector<std::string> fields;
  std::stringstream line(shell.back());
  for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
  ASSERT_GE(fields.size(), 5u) << shell.back();
  EXPECT_EQ(fields[2], "runas");
  EXPECT_EQ(fields[3], "C:\\\\Windows\\\\System32\\\\sc.exe");
  EXPECT_EQ(fields[4], "stop Brindle");
}

}  // namespace
