// The remote-unlock worker: the service command run with the administrator's approval, and what
// its end posts to the panel (WM_APP+3). The worker runs "Brindle.exe" beside the running program,
// so each case runs a hard link of this test program from a folder of its own, beside a scripted
// "Brindle.exe" that logs its arguments and exits with the case's code or outlives the wait.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/text.h"
#include "foundation/ui_strings.h"
#include "panel/controller/panel_commands.h"
#include "panel/panel_state.h"
#include "panel/window/panel_messages.h"
#include "platform/windows.h"
#include "tests/panel/support/wait_for.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"

namespace brindle::test {
namespace {

namespace fs = std::filesystem;

constexpr char kResultVariable[] = "BRINDLE_SERVICE_WORKER_RESULT";
constexpr char kInstallVariable[] = "BRINDLE_SERVICE_WORKER_INSTALL";
constexpr char kHandleVariable[] = "BRINDLE_SERVICE_WORKER_HANDLE";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The half that runs beside the scripted program: the worker posts to a message-only window and
// its message is written to the result file as "<wParam> <lParam> <seconds>", then handled as the
// panel handles it when BRINDLE_SERVICE_WORKER_HANDLE is set.
TEST(ServiceInstallWorkerInside, PostsTheCommandsEnd) {
  const char* resultFile = std::getenv(kResultVariable);
  if (resultFile == nullptr) GTEST_SKIP() << "run by the ServiceInstallWorkerTest cases";
  const bool install = std::string(std::getenv(kInstallVariable)) == "1";
  const HWND window = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const auto start = std::chrono::steady_clock::now();
  std::thread(ServiceInstallWorker, window, install).detach();
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != kServiceResultMessage) {
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  std::ofstream(resultFile) << message.wParam << " " << message.lParam << " " << seconds.count();
  if (std::getenv(kHandleVariable) != nullptr) {
    PanelState& panel = Panel();
    panel.window = window;
    // A status round is on its way already, so the handler's refresh asks the host nothing.
    panel.statusWorkerRunning = true;
    PanelOnAppMessage(window, message.message, message.wParam, message.lParam);
    panel = PanelState{};
  }
  DestroyWindow(window);
}

class ServiceInstallWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Beside the test programs, so that a hard link of this one can be made.
    folder_ = BinDir() / ("service-worker-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), folder_ / "panel_service_worker_inner");
  }
  void TearDown() override {
    // A scripted command still running is ended by its own id.
    const std::string pid = ReadFile(folder_ / "pid");
    if (!pid.empty()) kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
    fs::remove_all(folder_);
  }
  void SetApproval(const std::string& answer) const {
    fs::create_directories(machine_.path() / "shell32");
    std::ofstream(machine_.path() / "shell32" / "runas-policy") << answer << "\n";
  }
  // Brindle.exe as a script: logs its arguments and its id, then runs `body`.
  void ScriptProgram(const std::string& body) const {
    const fs::path program = folder_ / "Brindle.exe";
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" >> '" << (folder_ / "arguments").string() << "'\necho $$ > '"
                           << (folder_ / "pid").string() << "'\n"
                           << body << "\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  struct Posted {
    long wParam = -1;
    long lParam = -1;
    long seconds = -1;
  };
  Posted RunWorker(bool install, bool handle = false) const {
    const fs::path result = folder_ / "result";
    const std::string output = CommandOutput(std::string(handle ? kHandleVariable + std::string("=1 ") : "") +
                                             kResultVariable + "='" + result.string() + "' " +
                                             kInstallVariable + "=" + (install ? "1" : "0") + " '" +
                                             (folder_ / "panel_service_worker_inner").string() +
                                             "' --gtest_filter=ServiceInstallWorkerInside.*");
    Posted posted;
    std::istringstream in(ReadFile(result));
    in >> posted.wParam >> posted.lParam >> posted.seconds;
    EXPECT_NE(posted.wParam, -1) << output;
    return posted;
  }
  std::string Arguments() const { return ReadFile(folder_ / "arguments"); }
  std::string MessageBoxes() const {
    std::istringstream in(ReadFile(machine_.path() / "user32" / "records"));
    std::string boxes;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("MessageBoxW\t", 0) == 0) boxes += line + "\n";
    }
    return boxes;
  }

  ScopedMachineRoot machine_;
  fs::path folder_;
};

TEST_F(ServiceInstallWorkerTest, ADeclinedApprovalPostsItsErrorAndStartsNothing) {
  ScriptProgram("exit 0");
  SetApproval("refuse");
  const Posted posted = RunWorker(true);
  EXPECT_EQ(posted.wParam, 1);
  EXPECT_EQ(posted.lParam, static_cast<long>(ERROR_CANCELLED));  // 1223
  EXPECT_TRUE(Arguments().empty());
}

TEST_F(ServiceInstallWorkerTest, TheCommandsExitCodeIsPosted) {
  const struct {
    bool install;
    const char* body;
    long code;
    const char* arguments;
  } cases[] = {{true, "exit 5", 5, "--install-service\n"}, {false, "exit 0", 0, "--uninstall-service\n"}};
  SetApproval("approve");
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.arguments);
    fs::remove(folder_ / "arguments");
    ScriptProgram(entry.body);
    const Posted posted = RunWorker(entry.install);
    EXPECT_EQ(posted.wParam, entry.install ? 1 : 0);
    EXPECT_EQ(posted.lParam, entry.code);
    EXPECT_EQ(Arguments(), entry.arguments);
  }
}

TEST_F(ServiceInstallWorkerTest, ACommandStillRunningAfterFifteenSecondsReportsStillActive) {
  ScriptProgram("sleep 30");
  SetApproval("approve");
  const Posted posted = RunWorker(true);
  EXPECT_EQ(posted.lParam, static_cast<long>(STILL_ACTIVE));  // 259
  EXPECT_GE(posted.seconds, 14);
  EXPECT_LE(posted.seconds, 20);
}

TEST_F(ServiceInstallWorkerTest, ThePanelStartsTheTrayAfterASuccessAndReportsAFailure) {
  SetApproval("approve");
  // Installed: the tray beside the program starts.
  ScriptProgram("exit 0");
  EXPECT_EQ(RunWorker(true, true).lParam, 0);
  EXPECT_TRUE(WaitFor([this] { return Arguments() == "--install-service\n--tray\n"; })) << Arguments();
  EXPECT_TRUE(MessageBoxes().empty());
  // The command failed: its box, and no tray.
  fs::remove(folder_ / "arguments");
  ScriptProgram("exit 5");
  EXPECT_EQ(RunWorker(true, true).lParam, 5);
  EXPECT_EQ(Arguments(), "--install-service\n");
  const std::string boxes = MessageBoxes();
  EXPECT_NE(boxes.find(WideToUtf8(LocalizedString("en", 91))), std::string::npos) << boxes;
  // Declined: nothing to say.
  fs::remove(machine_.path() / "user32" / "records");
  SetApproval("refuse");
  EXPECT_EQ(RunWorker(false, true).lParam, static_cast<long>(ERROR_CANCELLED));
  EXPECT_TRUE(MessageBoxes().empty());
}

}  // namespace
}  // namespace brindle::test
