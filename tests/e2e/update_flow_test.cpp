// The update path of the whole system against a stand-in update server: in a network namespace
// of the test's own, the HTTPS peer answers on port 443 as the build's update host (named in the
// namespace's hosts file, its CA trusted by the machine model). Brindle.exe --host offers 99.0.0
// in its status once its first check has run; then a copy of this test program beside a copy of
// Brindle.exe installs the portable package with ApplyUpdateNow: the program folder ends up
// holding the archive's files, no stage is left, the new program is started once with "--tray",
// and the listener saw downloading, verifying and installing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "setup/update/file_sha256.h"
#include "setup/update/update_services.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "tests/e2e/tailnet_front.h"
#include "tests/rtc/command_output.h"
#include "tests/support/namespace_rerun.h"
#include "tests/support/network_namespace.h"
#include "tests/support/peer_https_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/file_contents.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kUpdateHost[] = BRINDLE_UPDATE_HOST;

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
  return out + "\"";
}

class UpdateServer {
 public:
  UpdateServer() {
    fs::create_directories(machine_);
    ca_.TrustIn(machine_);
    ns_.SetHosts(std::string("127.0.0.1 ") + kUpdateHost + "\n");
    // The portable package: a stand-in program that records how it was started, and its files.
    const fs::path tree = dir_.path() / "package";
    fs::create_directories(tree / "Web");
    std::ofstream(tree / "Brindle.exe") << "#!/bin/sh\necho \"start:$*\" >> '" << starts().string() << "'\n";
    fs::permissions(tree / "Brindle.exe", fs::perms::owner_all);
    std::ofstream(tree / "Web" / "index.html") << "<p>99</p>";
    std::ofstream(tree / "brindle.com") << "launcher 99";
    zip_ = dir_.path() / "Brindle-99.0.0-portable.zip";
    ok_ = ca_.ok() && ns_.ok() &&
          std::system(("cd '" + tree.string() + "' && zip -qr '" + zip_.string() + "' . >/dev/null 2>&1").c_str()) == 0;
    if (!ok_) return;
    const std::string sha = ComputeFileSha256Hex(platform::WindowsPathFromLinux(zip_.string()));
    const std::string manifest =
        std::string(R"({"version": "99.0.0", "notes": "Ninety-nine", "platforms": {"windows-x64": {"version": "99.0.0", "urls": ["https://)") +
        kUpdateHost + R"(/p/package.zip"], "sha256": ")" + sha + R"("}}})";
    server_ = std::make_unique<test::PeerHttpsServer>(test::PeerHttpsServer::Options{
        .certificate = ca_.Issue("update-host", {kUpdateHost}), .folder = dir_.path() / "srv", .port = 443,
        .netns = ns_.name()});
    ok_ = server_->ok();
    if (ok_) {
      server_->SetPlan(R"({"hosts": {"*": {"/latest.json": {"body": )" + JsonText(manifest) +
                       R"(}, "/p/package.zip": {"file": ")" + zip_.string() + R"("}}}})");
    }
  }

  bool ok() const { return ok_; }
  const test::NetworkNamespace& ns() const { return ns_; }
  const fs::path& machine() const { return machine_; }
  const fs::path& dir() const { return dir_.path(); }
  const fs::path& zip() const { return zip_; }
  fs::path starts() const { return dir_.path() / "starts.txt"; }
  const test::PeerHttpsServer& server() const { return *server_; }
  const test::TestCa& ca() const { return ca_; }

 private:
  test::ScopedTempDir dir_;
  fs::path machine_ = dir_.path() / "machine";
  test::NetworkNamespace ns_{"upd"};
  test::TestCa ca_{dir_.path() / "ca"};
  fs::path zip_;
  std::unique_ptr<test::PeerHttpsServer> server_;
  bool ok_ = false;
};

JsonValue HostStatus(const test::NetworkNamespace& ns) {
  return ParseJson(CommandOutput(ns.Exec() + "curl -s --noproxy '*' --max-time 5 http://127.0.0.1:17581/api/status"));
}

// The arguments after `argument` of a running process whose program lies in `folder`; empty when
// none runs. Other tests on the machine run helpers of their own.
std::vector<std::string> ArgumentsAfter(const std::string& argument, const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    const fs::path program = fs::read_symlink(entry.path() / "exe", error);
    if (error || program.string().rfind(folder.string() + "/", 0) != 0) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string word; std::getline(in, word, '\0');) arguments.push_back(word);
    const auto found = std::find(arguments.begin(), arguments.end(), argument);
    if (found != arguments.end()) return std::vector<std::string>(found + 1, arguments.end());
  }
  return {};
}

TEST(UpdateFlow, TheHostOffersTheUpdateAndThePortablePackageReplacesTheProgram) {
  if (test::InsideNamespaceRun()) GTEST_SKIP() << "the outer run drives this test";
  UpdateServer update;
  ASSERT_TRUE(update.ok());

  // The host: its first check runs 10 s after start.
  const pid_t host = ::fork();
  if (host == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string root = "BRINDLE_MACHINE_ROOT=" + update.machine().string();
    const std::string program = (test::BinDir() / "Brindle.exe").string();
    ::execlp("ip", "ip", "netns", "exec", update.ns().name().c_str(), "env", root.c_str(), program.c_str(), "--host",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto started = Clock::now();
  std::string state, available;
  while (Clock::now() - started < std::chrono::seconds(25) && state != "available") {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const JsonValue status = HostStatus(update.ns());
    const JsonRef object = GetJsonMember(status, "update");
    state = ReadJsonStringMember(object, "state", "");
    available = ReadJsonStringMember(object, "available", "");
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  EXPECT_EQ(state, "available");
  EXPECT_EQ(available, "99.0.0");
  EXPECT_LE(took.count(), 12000 + 3000) << "start-up plus the check at 10 s";  // bounded, not a speed goal
  update.server().ClearLog();

  // A program folder: a copy of Brindle.exe (the old program) beside a copy of this test program.
  const fs::path program = update.dir() / "Program";
  fs::create_directories(program);
  fs::copy_file(test::BinDir() / "Brindle.exe", program / "Brindle.exe");
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  fs::copy_file(self, program / "update_runner");
  const fs::path tmp = update.dir() / "tmp";
  fs::create_directories(tmp);
  EXPECT_EQ(test::RunProgramInside(update.ns(), (program / "update_runner").string(), "UpdateFlow.ApplyInside",
                      {"BRINDLE_MACHINE_ROOT=" + update.machine().string(), "TMPDIR=" + tmp.string()}, 120000),
            0);

  // The folder holds the archive's files, byte for byte.
  const std::string listing = CommandOutput("unzip -Z1 '" + update.zip().string() + "'");
  std::istringstream names(listing);
  int files = 0;
  for (std::string name; std::getline(names, name);) {
    if (name.empty() || name.back() == '/') continue;
    ++files;
    SCOPED_TRACE(name);
    EXPECT_EQ(test::ReadFileBytes(program / name), CommandOutput("unzip -p '" + update.zip().string() + "' '" + name + "'"));
  }
  EXPECT_EQ(files, 3);
  // No stage is left in the working folder, and the new program started once, quietly.
  for (const auto& entry : fs::directory_iterator(tmp / "BrindleUpdate")) {
    EXPECT_NE(entry.path().filename().string().rfind("stage-", 0), 0u) << entry.path();
  }
  for (int i = 0; i < 100 && !fs::exists(update.starts()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(test::ReadFileBytes(update.starts()), "start:--tray\n");
}

// A browser on a tailnet device starts the update through Tailscale's proxy; what it says of the
// panel ("relaunchPanel", "panelPid") is a local caller's to say and never reaches the install: the
// update helper is told no panel to wait for or reopen, and the new program starts as the tray.
TEST(UpdateFlow, ATailnetBrowserStartsTheUpdateWithoutItsPanelOptions) {
  if (test::InsideNamespaceRun()) GTEST_SKIP() << "the outer run drives this test";
  UpdateServer update;
  ASSERT_TRUE(update.ok());
  const test::ScopedVariable root("BRINDLE_MACHINE_ROOT", update.machine().string());
  const test::TailnetFront tailnet(
      test::TailnetFront::Options{.tailnetName = "hostu.tail4321.ts.net",
                                  .hostAddress = "100.64.3.1",
                                  .hostNamespace = &update.ns(),
                                  .devices = {{"updpr", "100.64.3.1", "100.64.3.9"}},
                                  .machineRoot = update.machine(),
                                  .folder = update.dir() / "proxy"},
      update.ca());
  ASSERT_TRUE(tailnet.ok());

  // The host runs from a program folder of its own, which the update replaces.
  const fs::path program = update.dir() / "Program";
  fs::create_directories(program);
  fs::copy_file(test::BinDir() / "Brindle.exe", program / "Brindle.exe");
  fs::copy(test::BinDir() / "Web", program / "Web", fs::copy_options::recursive);
  const fs::path tmp = update.dir() / "tmp";
  fs::create_directories(tmp);
  // How the service stops its host child, as the helper's stop of the service would.
  const HANDLE stopHost = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.ServiceStop");
  const pid_t host = ::fork();
  if (host == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string machine = "BRINDLE_MACHINE_ROOT=" + update.machine().string();
    const std::string temp = "TMPDIR=" + tmp.string();
    const std::string path = (program / "Brindle.exe").string();
    ::execlp("ip", "ip", "netns", "exec", update.ns().name().c_str(), "env", machine.c_str(), temp.c_str(),
             path.c_str(), "--host", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // A process of the test's own in the panel's place: a leaked "panelPid" would be waited for.
  const pid_t panel = ::fork();
  if (panel == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool hostEnded = false;
  const auto stop = [&] {
    if (!hostEnded) ::kill(host, SIGKILL);
    ::kill(panel, SIGKILL);
    for (const pid_t child : {host, panel}) ::waitpid(child, nullptr, 0);
    CloseHandle(stopHost);
  };
  // Up once its first check found 99.0.0 (10 s after start) and it knows its tailnet name.
  const auto started = Clock::now();
  std::string state, url;
  while (Clock::now() - started < std::chrono::seconds(30) && (state != "available" || url != tailnet.Url())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const JsonValue status = HostStatus(update.ns());
    state = ReadJsonStringMember(GetJsonMember(status, "update"), "state", "");
    url = ReadJsonStringMember(status, "url", "");
  }
  if (state != "available" || url != tailnet.Url()) stop();
  ASSERT_EQ(state, "available");
  ASSERT_EQ(url, tailnet.Url());

  const test::TailnetReply install = tailnet.Request(
      0, "POST", "/api/update/install",
      R"({"relaunchPanel": true, "panelPid": )" + std::to_string(panel) + R"(, "manual": true})");
  EXPECT_EQ(install.status, 200) << install.body;
  EXPECT_TRUE(IsJsonObject(GetJsonMember(ParseJson(install.body), "update"))) << install.body;
  // The helper waits for the old program to leave its folder (the host stays: 15 s), long enough
  // to read its command line: source, target, relaunchPanel, panelPid.
  std::vector<std::string> helper;
  for (int i = 0; i < 200 && helper.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    helper = ArgumentsAfter("--apply-update", update.dir());
  }
  EXPECT_EQ(helper.size(), 4u) << "no update helper ran";
  if (helper.size() == 4) {
    EXPECT_EQ(helper[2], "0") << "no panel to reopen";
    EXPECT_EQ(helper[3], "0") << "no panel to wait for";
  }
  // The old program leaves its folder, the helper copies the package over it and starts it.
  SetEvent(stopHost);
  for (int i = 0; i < 150 && !hostEnded; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    hostEnded = ::waitpid(host, nullptr, WNOHANG) == host;
  }
  EXPECT_TRUE(hostEnded) << "the host did not stop";
  for (int i = 0; i < 300 && !fs::exists(update.starts()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop();
  EXPECT_EQ(test::ReadFileBytes(update.starts()), "start:--tray\n") << "the tray, not the tray with its panel";
}

// Inside the namespace, as the copy beside the old program: the host-side manager, as the tray or
// panel would drive it through the host.
TEST(UpdateFlow, ApplyInside) {
  if (!test::InsideNamespaceRun()) GTEST_SKIP() << "runs inside the outer test's namespace";
  std::shared_ptr<UpdateManager> manager = CreateUpdateManager();
  std::mutex mutex;
  std::vector<UpdateState> states;
  std::string lastError;
  SetUpdateListener(manager, [&](const UpdateStatus& status) {
    std::lock_guard lock(mutex);
    if (states.empty() || states.back() != status.state) states.push_back(status.state);
    lastError = status.error;
  });
  ASSERT_TRUE(ApplyUpdateNow(manager, false, 0, "en"));
  WaitForUpdateThreads(manager->threads);
  std::lock_guard lock(mutex);
  EXPECT_EQ(states, (std::vector<UpdateState>{kUpdateDownloading, kUpdateVerifying, kUpdateInstalling})) << lastError;
  EXPECT_EQ(GetUpdateStatus(manager).state, kUpdateInstalling);
}

}  // namespace
}  // namespace brindle
