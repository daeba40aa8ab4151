// The setup window's worker unelevated, with the approval prompt's answers: refused, approved
// without a handle, an elevated copy that fails with 3, one that outlives a shortened wait, and
// one that really installs into the machine model; what the elevated copy is told; and the
// worker's one message to the window. The elevated copy is this test program
// (tests/setup/support/elevated_copy.h).
#include "setup/setup_worker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text.h"
#include "platform/advapi32/process_token.h"
#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/windows.h"
#include "setup/setup_options.h"
#include "tests/setup/support/elevated_copy.h"
#include "tests/support/file_contents.h"
#include "tests/support/test_environment.h"
#include "tests/support/shared_xvfb_test.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

using test::ReadFileBytes;
using test::WriteFileBytes;

// What Run saw: arrived stays false when the give-up timer ended the wait, and text is unset when
// the message carried a null pointer, which differs from an empty text.
struct WorkerReport {
  bool arrived = false;
  bool ok = false;
  std::optional<std::u16string> text;
};

constexpr UINT_PTR kGiveUpTimer = 7;

class SetupWorkerTest : public test::SharedXvfbTest<1920, 1080> {
 protected:
  void SetUp() override {
    SharedXvfbTest::SetUp();
    if (HasFatalFailure()) return;
    // The options are shared by the whole process, so they are reset here and in TearDown to keep
    // one test's settings out of the next.
    ResetSetupOptions();
    // The space in the folder name makes missing quotes show in the parameters.
    CurrentSetupOptions().payloadDir = u"C:\\Pay load";
    CurrentSetupOptions().elevatedWaitMs = 20000;
    // The payload's program is a shell script; it needs the execute right set below to be started,
    // and it exits with 0 whatever its arguments are.
    WriteFileBytes(machine_.path() / "C" / "Pay load" / "Brindle.exe", "#!/bin/sh\nexit 0\n");
    fs::permissions(machine_.path() / "C" / "Pay load" / "Brindle.exe", fs::perms::owner_all);
    WriteFileBytes(machine_.path() / "C" / "Pay load" / "brindle.com", "launcher");
  }
  void TearDown() override { ResetSetupOptions(); }

  void SetPolicy(const char* policy) {
    WriteFileBytes(machine_.path() / "shell32" / "runas-policy", std::string(policy) + "\n");
  }

  // Runs the worker on a thread of its own, as the window does, and waits for its message.
  WorkerReport Run(bool uninstall) {
    const HWND window = CreateWindowExW(0, u"STATIC", u"setup", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    // The 30 seconds are longer than the fixture's 20 second wait for the elevated copy, so a
    // worker whose wait runs out can still report first.
    SetTimer(window, kGiveUpTimer, 30000, nullptr);
    std::thread(RunSetupWorker, SetupRequest{.window = window,
                                             .isUninstall = uninstall,
                                             .installDir = u"C:\\Apps\\Brindle",
                                             .remoteUnlock = true,
                                             .desktopShortcut = false})
        .detach();
    WorkerReport report;
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop with arrived still
    // false.
    while (!report.arrived && GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_TIMER && message.wParam == kGiveUpTimer) break;
      if (message.message != kSetupResultMessage) {
        DispatchMessageW(&message);
        continue;
      }
      report.arrived = true;
      report.ok = message.wParam == 1;
      // The text travels as a heap string whose ownership passes with the message, so it is
      // deleted here; null leaves the report's text unset.
      std::unique_ptr<std::u16string> text(reinterpret_cast<std::u16string*>(message.lParam));
      if (text) report.text = *text;
    }
    KillTimer(window, kGiveUpTimer);
    DestroyWindow(window);
    return report;
  }

  // The parameters of each "runas" start the approval prompt was asked for.
  std::vector<std::string> RunasParameters() const {
    std::vector<std::string> parameters;
    std::ifstream file(machine_.path() / "user32" / "records");
    for (std::string line; std::getline(file, line);) {
      if (!line.starts_with("ShellExecute\t")) continue;
      std::vector<std::string> fields;
      for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        // For the last field tab is npos; the length is then far too large and substr stops at the
        // end of the line, so the field is kept before the loop ends.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
      }
      // Field 2 is the verb and field 4 the parameters; the size check skips a shorter line.
      if (fields.size() > 4 && fields[2] == "runas") parameters.push_back(fields[4]);
    }
    return parameters;
  }

  // The order matters: log_ is built from the path of machine_, and logVariable_ from log_.
  test::ScopedMachineRoot machine_;
  test::ScopedVariable unelevated_ = test::ScopedAccountMark(platform::kElevatedVariable, false);
  fs::path log_ = machine_.path() / "elevated-copy.log";
  test::ScopedVariable logVariable_{test::kElevatedCopyLog, log_.string()};
};

TEST_F(SetupWorkerTest, ApprovalAnswersAndTheElevatedCopysEnd) {
  // The rows vary the prompt's answer, then the copy's end. Code 259 is STILL_ACTIVE: a copy
  // sleeping 3000 ms is still running when the 300 ms wait is over.
  struct Case {
    const char* what;
    const char* policy;
    const char* script;
    std::uint32_t waitMs;
    bool ok;
    std::optional<std::u16string> text;
  } cases[] = {
      {"approval refused", "refuse", "exit 0", 20000, false, u"CANCELLED"},
      {"approved without a process handle", "approve-without-handle", "exit 0", 20000, false, std::nullopt},
      {"the elevated copy fails with 3", "approve", "exit 3", 20000, false, u"Setup operation failed (code 3)."},
      {"the elevated copy outlives a shortened wait", "approve", "sleep 3000", 300, false,
       u"Setup operation failed (code 259)."},
      {"the elevated copy succeeds", "approve", "exit 0", 20000, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPolicy(c.policy);
    // The elevated copy reads its script from the environment, so the variable has to be set
    // before Run and goes away with the row.
    test::ScopedVariable script(test::kElevatedCopyScript, std::string(c.script));
    CurrentSetupOptions().elevatedWaitMs = c.waitMs;
    const WorkerReport report = Run(false);
    ASSERT_TRUE(report.arrived);
    EXPECT_EQ(report.ok, c.ok);
    EXPECT_EQ(report.text, c.text);
  }
  // Every start asked for approval with the same explicit switches; the refused one never ran.
  const std::string expected = "--setup --parent-pid " + std::to_string(GetCurrentProcessId()) +
                               " --payload-dir \"C:\\\\Pay load\" --run-install \"C:\\\\Apps\\\\Brindle\" 1 0";
  const std::vector<std::string> asked = RunasParameters();
  ASSERT_EQ(asked.size(), 5u);
  for (const std::string& parameters : asked) EXPECT_EQ(parameters, expected);
  std::ifstream log(log_);
  std::vector<std::string> started;
  for (std::string line; std::getline(log, line);) started.push_back(line);
  // Five starts less the refused one; the copy approved without a handle ran too, though the
  // worker could not follow it.
  EXPECT_EQ(started.size(), 4u);
  for (const std::string& line : started) {
    EXPECT_TRUE(line.ends_with(" --setup --parent-pid " + std::to_string(GetCurrentProcessId()) +
                               " --payload-dir \"C:\\Pay load\" --run-install \"C:\\Apps\\Brindle\" 1 0"))
        << line;
  }
}

TEST_F(SetupWorkerTest, TheSilentRelaunchReturnsTheElevatedCopysCode) {
  SetPolicy("approve");
  CurrentSetupOptions().elevatedWaitMs = 300;
  const struct {
    const char* script;
    DWORD exitCode;
  } cases[] = {{"exit 3", 3}, {"exit 0", 0}, {"sleep 3000", STILL_ACTIVE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    test::ScopedVariable script(test::kElevatedCopyScript, std::string(c.script));
    // Rows that end with a code of their own get 20 seconds, so a slow start is not taken for a
    // timeout; the sleeping row keeps 300 ms and has to outlast it.
    if (c.exitCode != STILL_ACTIVE) CurrentSetupOptions().elevatedWaitMs = 20000;
    const ElevatedRun run = RunElevatedCopy(nullptr, ElevatedSetupParameters() + u" /VERYSILENT");
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.handle);
    EXPECT_EQ(run.exitCode, c.exitCode);
    CurrentSetupOptions().elevatedWaitMs = 300;
  }
  SetPolicy("refuse");
  const ElevatedRun refused = RunElevatedCopy(nullptr, ElevatedSetupParameters() + u" /VERYSILENT");
  EXPECT_FALSE(refused.started);
  EXPECT_TRUE(refused.cancelled);
}

// No script is set here, so the elevated copy runs RunSetup for real and the files below are the
// work of a second process.
TEST_F(SetupWorkerTest, TheElevatedCopyInstallsAndUninstalls) {
  SetPolicy("approve");
  // The installed program answers the service step's "--install-service" with success.
  WorkerReport report = Run(false);
  ASSERT_TRUE(report.arrived);
  EXPECT_TRUE(report.ok) << (report.text ? WideToUtf8(*report.text) : "");
  const fs::path target = machine_.path() / "C" / "Apps" / "Brindle";
  EXPECT_EQ(ReadFileBytes(target / "brindle.com"), "launcher");
  EXPECT_NE(ReadFileBytes(target / "install-manifest.txt").find("brindle.com\n"), std::string::npos);

  report = Run(true);
  ASSERT_TRUE(report.arrived);
  EXPECT_TRUE(report.ok);
  EXPECT_FALSE(fs::exists(target / "brindle.com"));
  const std::vector<std::string> asked = RunasParameters();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[1].ends_with("--payload-dir \"C:\\\\Pay load\" --run-uninstall")) << asked[1];
}

TEST_F(SetupWorkerTest, AnElevatedWindowInstallsInItsOwnProcess) {
  // This mark covers the fixture's unelevated one until the test ends, so the worker does the work
  // itself and no approval is asked for.
  test::ScopedVariable elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
  WorkerReport report = Run(false);
  ASSERT_TRUE(report.arrived);
  EXPECT_TRUE(report.ok);
  EXPECT_TRUE(fs::exists(machine_.path() / "C" / "Apps" / "Brindle" / "brindle.com"));
  EXPECT_TRUE(RunasParameters().empty());
  // A failure keeps the install's own sentence.
  fs::remove_all(machine_.path() / "C" / "Pay load");
  report = Run(false);
  ASSERT_TRUE(report.arrived);
  EXPECT_FALSE(report.ok);
  // Without a process in between, the reason arrives as text instead of an exit code in a general
  // sentence.
  EXPECT_EQ(report.text, u"Installer payload directory does not contain Brindle.exe.");
}

}  // namespace
}  // namespace brindle
