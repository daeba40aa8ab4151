// The command line as the user meets it: Brindle.exe run with a command word, against the real
// tray and host (on an X server of the test's own) and the real service, inside a network
// namespace of this test program's own. curl's view of /api/status is the oracle.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "foundation/json_parser.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/winsvc.h"
#include "platform/windows.h"
#include "tests/support/local_host_probe.h"
#include "tests/support/network_namespace.h"
#include "tests/support/private_network.h"
#include "tests/support/program_process.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace {

using brindle::test::ScopedAccountMark;

// Starts the built program as child processes through a shell and checks what they leave behind:
// output, exit codes, the tray's window, the service's state and packets on the wire. The network
// namespace is shared by the whole run and one X server by the suite, while each test has its own
// machine root and temporary directory. Settings reach the children through environment variables
// and files under that root, so they must be in place before a child starts. TearDown stops the
// tray and removes the service, so that the next test begins without either.
class PrivateNetwork : public ::testing::Environment {
 public:
  void SetUp() override {
    // The namespace has to be entered first, because the `ip` commands then change only this
    // program's network. brlan0 carries the address and the default route; brlan1 is the far end,
    // where packets can be watched.
    ASSERT_TRUE(brindle::test::EnterPrivateLoopbackNetwork());
    // A LAN of this namespace's own, so that Direct Network has an address to hand out.
    ASSERT_TRUE(brindle::test::RunQuiet("ip link add brlan0 type veth peer name brlan1 && ip addr add "
                                        "192.168.77.5/24 dev brlan0 && ip link set brlan0 up && ip link set brlan1 up && "
                                        "ip route add default dev brlan0"));
  }
};
const auto* const kPrivateNetwork = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

struct Output {
  int code = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, so callers cannot tell it from an empty
// file.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class CliProgramTest : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, so the display name is already known when
  // `display_` is initialized.
  static void SetUpTestSuite() { server_ = new brindle::test::XvfbServer({.width = 800, .height = 600}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->started());
    std::filesystem::create_directories(machine_.path() / "session");
    // The directory is created first because an ofstream does not create missing parents.
    std::ofstream(machine_.path() / "session" / "console-user") << "alice\n" << machine_.path().string() << "\n";
  }
  // GoogleTest calls this even after a fatal failure in the test, so a tray or service left
  // running by a failed test is ended as well.
  void TearDown() override {
    Cli("stop");
    // The mark has to be set before the program starts and lasts to the end of this function, so
    // the removal runs as elevated.
    auto elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
    HANDLE process = brindle::test::StartProgram(u"--uninstall-service");
    if (process != nullptr) {
      // The exit code is ignored, because a test may have installed no service and then there is
      // nothing to remove.
      brindle::test::ExitCodeWithin(process, 20000);
      CloseHandle(process);
    }
  }

  // Brindle.exe with the words, its streams in files: what a script running it sees.
  Output Cli(const std::string& words) {
    // Each call writes over the same two files, so their texts are read into the result before
    // returning.
    const std::filesystem::path out = temp_.path() / "out";
    const std::filesystem::path err = temp_.path() / "err";
    // The paths are quoted but `words` is not, so the shell splits it into separate arguments.
    const std::string command = "'" + (brindle::test::BinDir() / "Brindle.exe").string() + "' " + words + " >'" +
                                out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    // -1 stands for a shell ended by a signal, which no real exit code can be, as those run from 0
    // to 255.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  }
  static void SetRunasPolicy(const std::filesystem::path& root, const char* policy) {
    std::filesystem::create_directories(root / "shell32");
    std::ofstream(root / "shell32" / "runas-policy") << policy << "\n";
  }
  // Keeps the order of the file, so the last element is the latest call. Without a records file
  // the result is empty.
  std::vector<std::string> ShellExecuteRecords() const {
    std::vector<std::string> records;
    std::ifstream file(machine_.path() / "user32" / "records");
    for (std::string line; std::getline(file, line);) {
      if (line.rfind("ShellExecute\t", 0) == 0) records.push_back(line);
    }
    return records;
  }
  // The HTTP status curl gets for the URL, 0 when nothing answered.
  static int CurlCode(const std::string& url) {
    // curl writes 000 when it gets no answer within 5 seconds, which is read as 0. Any real
    // status, even an error such as 403, shows that something listens.
    const std::string command = "curl -s -o /dev/null -m 5 -w '%{http_code}' '" + url + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    int code = 0;
    if (std::fscanf(pipe, "%d", &code) != 1) code = 0;
    pclose(pipe);
    return code;
  }
  // The result points into the array's document and does not own it, so the parsed value must
  // outlive it. An empty array or another kind of value gives an empty reference.
  static brindle::JsonRef BorrowFirst(brindle::JsonRef array) {
    return brindle::IsJsonArray(array) && brindle::GetJsonSize(array) > 0 ? brindle::JsonRef(array->elements[0].get())
                                                                         : brindle::JsonRef();
  }
  static bool TrayWindowExists() { return FindWindowW(u"BrindleHost", nullptr) != nullptr; }
  // Returns 0 when the service cannot be opened or queried. No service state has that value, as
  // they begin with SERVICE_STOPPED at 1, so a service that is missing is not taken for a stopped
  // one.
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
  // Set anew for each test and inherited by the children, which is how the tray finds the suite's
  // X server.
  brindle::test::ScopedVariable display_{"DISPLAY", server_ != nullptr ? server_->displayName() : std::string()};
};

brindle::test::XvfbServer* CliProgramTest::server_ = nullptr;

TEST_F(CliProgramTest, StartReportsStatusAndStopEndsTheTray) {
  Output output = Cli("status");
  EXPECT_EQ(output.code, 1);
  EXPECT_EQ(output.out, "");
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix;
  // the reason in the parentheses is left open.
  EXPECT_EQ(output.err.rfind("Status:   Not running\nPeers:    unavailable (", 0), 0u) << output.err;
  EXPECT_TRUE(output.err.ends_with("\nAction required:\n  - Brindle is not running. Run `brindle start`.\n")) << output.err;

  {
    // Started from inside a job that forbids breaking away, the tray still starts (the retry).
    const brindle::test::ScopedVariable job(brindle::platform::kNoBreakawayJobVariable, "1");
    output = Cli("start");
  }
  EXPECT_EQ(output.code, 0) << output.err;
  // The host is asked directly, so the device name and network error are compared with its own
  // values and not with texts that depend on the machine.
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

  // The host checks for updates itself; its server is out of reach here (a reserved name).
  output = Cli("update");
  EXPECT_EQ(output.code, 1);
  EXPECT_EQ(output.err.rfind("Error: ", 0), 0u) << output.err;
  // The update fails either way here, so these two checks tell the host's own error from a failure
  // to reach the host.
  EXPECT_EQ(output.err.find("Brindle is not running"), std::string::npos) << "the host answered: " << output.err;
  EXPECT_EQ(output.err.find("WinHTTP error"), std::string::npos) << output.err;

  // Direct Network moves to the asked port; the report shows its links without the passcode.
  output = Cli("direct on --port 7450");
  EXPECT_EQ(output.code, 0) << output.err;
  EXPECT_EQ(output.out.rfind("Direct:   enabled (port 7450)\nURLs:\n  - http://192.168.77.5:7450/?token=", 0), 0u)
      << output.out;
  EXPECT_NE(CurlCode("http://127.0.0.1:7450/"), 0) << "the listener answers on 7450";
  // Read again because the earlier status was taken before Direct Network was switched on.
  const brindle::JsonValue direct = brindle::ParseJson(brindle::test::LocalHostGet("/api/status"));
  const std::string link = brindle::ReadJsonString(
      BorrowFirst(brindle::FindJsonMember(brindle::FindJsonMember(direct, "direct"), "urls")), "");
  // Must be fatal: without a token, find gives npos, and adding 7 to that wraps around to 6, so
  // the passcode check further down would cut out the wrong text or throw.
  ASSERT_NE(link.find("?token="), std::string::npos) << "the host's own status carries the passcode";
  output = Cli("status");
  EXPECT_NE(output.out.find("Direct:   enabled (port 7450)\n  - http://192.168.77.5:7450/?token=<redacted>\n"),
            std::string::npos)
      << output.out;
  EXPECT_EQ(output.out.find(link.substr(link.find("?token=") + 7)), std::string::npos) << "no passcode in the report";

  output = Cli("stop");
  EXPECT_EQ(output.code, 0);
  EXPECT_EQ(output.out, "Stopped Brindle.\n");
  EXPECT_FALSE(TrayWindowExists());
  EXPECT_EQ(brindle::test::LocalHostGet("/api/status"), "") << "the port is closed";
  // A second stop has nothing to end and says so on standard output, not as an error.
  output = Cli("stop");
  EXPECT_EQ(output.out, "Brindle is not running.\n");
  EXPECT_EQ(Cli("status").code, 1);
}

TEST_F(CliProgramTest, StoppingTheServiceFromAStandardTerminalAsksForElevation) {
  {
    // The mark lasts only for this block: the installation runs elevated, the `stop` commands
    // below as a standard account.
    auto elevated = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
    HANDLE install = brindle::test::StartProgram(u"--install-service");
    ASSERT_NE(install, nullptr);
    ASSERT_EQ(brindle::test::ExitCodeWithin(install, 20000), 0u);
    CloseHandle(install);
  }
  ASSERT_EQ(ServiceState(), SERVICE_RUNNING);

  // With elevation refused, the command must fail and leave the service running; the same command
  // is then repeated with approval.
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
  // Fatal, because calling back() on an empty vector is undefined.
  ASSERT_FALSE(shell.empty());
  // "<function>\t<process id>\t<verb>\t<file>\t<parameters>...", backslashes written twice.
  std::vector<std::string> fields;
  std::stringstream line(shell.back());
  for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
  ASSERT_GE(fields.size(), 5u) << shell.back();
  EXPECT_EQ(fields[2], "runas");
  // Four backslashes in this literal are two in the record, which stand for one in the path.
  EXPECT_EQ(fields[3], "C:\\\\Windows\\\\System32\\\\sc.exe");
  EXPECT_EQ(fields[4], "stop Brindle");
}

// tmux as the terminal: brindle.com hands the pane to Brindle.exe, whose report (here the
// not-running one, on standard error) appears in it, and the shell sees the exit code.
TEST_F(CliProgramTest, TheReportReachesTheTerminalThroughTheLauncher) {
  // A socket of its own gives a separate tmux server, so `kill-server` below ends no other
  // session.
  const std::string socket = (temp_.path() / "tmux.socket").string();
  const std::string tmux = "tmux -S '" + socket + "' ";
  // The backslash keeps `$?` from the shell that std::system starts, which would otherwise put in
  // its own value; the pane's shell then expands it after the launcher has ended. The sleep keeps
  // the pane alive so that it can still be read.
  const std::string inner = "cd '" + brindle::test::BinDir().string() + "' && ./brindle.com status; echo code=\\$?; sleep 60";
  ASSERT_EQ(std::system((tmux + "-f /dev/null new-session -d -x 200 -y 40 \"" + inner + "\"").c_str()), 0);
  std::string pane;
  // `code=` is printed after the report, so once it appears the report is complete. The pauses add
  // up to 500 * 20 ms = 10 seconds at most.
  for (int i = 0; i < 500 && pane.find("code=") == std::string::npos; ++i) {
    const std::filesystem::path file = temp_.path() / "pane";
    if (std::system((tmux + "capture-pane -p -J >'" + file.string() + "'").c_str()) == 0) pane = ReadFile(file);
    Sleep(20);
  }
  std::system((tmux + "kill-server").c_str());
  EXPECT_NE(pane.find("Status:   Not running"), std::string::npos) << pane;
  EXPECT_NE(pane.find("  - Brindle is not running. Run `brindle start`."), std::string::npos) << pane;
  EXPECT_NE(pane.find("code=1"), std::string::npos) << pane;
}

// An uncached MAC is woken from this machine: tshark on the far end of the LAN sees the magic
// packet for the LAN's broadcast and for 255.255.255.255, and nothing else.
TEST_F(CliProgramTest, WakeSendsTheMagicPacketToEveryLocalBroadcast) {
  const std::filesystem::path capture = temp_.path() / "wake.pcapng";
  const pid_t tshark = fork();
  ASSERT_GE(tshark, 0);
  if (tshark == 0) {
    std::freopen("/dev/null", "w", stderr);
    execlp("tshark", "tshark", "-q", "-i", "brlan1", "-f", "udp port 9", "-a", "duration:6", "-w",
           capture.c_str(), static_cast<char*>(nullptr));
    // Reached only when tshark could not be started. _exit leaves at once, so the child does not
    // run the test program's exit handlers or go on with the tests.
    _exit(127);
  }
  // A non-empty capture file shows that tshark has begun; the wait ends after 100 * 50 ms = 5
  // seconds even without one.
  for (int i = 0; i < 100 && !(std::filesystem::exists(capture) && std::filesystem::file_size(capture) > 0); ++i) {
    Sleep(50);
  }
  Sleep(300);  // the capture filter is in place

  // Must be sent within the 6 seconds after which the capture ends by itself. The address is given
  // in lower case and reported in upper case.
  const Output output = Cli("wake aa:bb:cc:dd:ee:0f");
  EXPECT_EQ(output.code, 0) << output.err;
  // The zeroed buffer and the length one short of its size keep the name terminated even when it
  // is cut.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string name = host;
  // Keeps the part before the first dot. A name without one stays whole, as npos then takes
  // everything.
  name = name.substr(0, name.find('.'));
  EXPECT_EQ(output.out, "Wake packet sent via " + name + " (AA:BB:CC:DD:EE:0F).\n");

  int status = 0;
  // tshark ends on its own after its set duration; waiting for that means the capture file is
  // complete before it is read.
  waitpid(tshark, &status, 0);
  FILE* pipe = popen(("tshark -r '" + capture.string() +
                      "' -T fields -E separator=/t -e ip.dst -e udp.dstport -e udp.length -e data.data 2>/dev/null")
                         .c_str(),
                     "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  // Six bytes of ff and then the address 16 times, two hex digits to a byte: 6 + 16 * 6 = 102
  // bytes. UDP's 8-byte header makes the length 110.
  std::string payload = "ffffffffffff";
  for (int i = 0; i < 16; ++i) payload += "aabbccddee0f";
  std::set<std::string> destinations;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    // Splitting this way yields no empty last field after a trailing tab, so a line without raw
    // data has three fields and the payload check is skipped.
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    ASSERT_GE(fields.size(), 3u) << line;
    EXPECT_EQ(fields[1], "9");
    EXPECT_EQ(fields[2], "110") << "102 bytes of payload and the UDP header";
    // tshark's own Wake-on-LAN dissector takes the payload when it knows the port; the raw
    // bytes stand otherwise.
    if (fields.size() > 3 && !fields[3].empty()) {
      EXPECT_EQ(fields[3], payload);
    }
    // A set, so several packets to one address count once, while any further destination makes the
    // comparison below fail.
    destinations.insert(fields[0]);
  }
  EXPECT_EQ(destinations, (std::set<std::string>{"192.168.77.255", "255.255.255.255"})) << text;
}

}  // namespace
