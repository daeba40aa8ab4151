// The built Brindle-setup.exe, run silently into a machine model of its own inside a network
// namespace (the installed tray starts and serves its port there): the install equals the tree
// the build packed, the registry, shortcut and Path are in place, the tray runs as the plain
// console user and is ended by its pid; then the uninstall entry's command takes it out again.
// And the same program with its window, clicked through with xdotool: Remote Unlock off, Install,
// then "Open Brindle", which starts the tray as the console user.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "platform/advapi32/process_token.h"
#include "platform/kernel32/pending_file_renames.h"
#include "platform/windows.h"
#include "tests/rtc/command_output.h"
#include "tests/support/namespace_rerun.h"
#include "tests/support/network_namespace.h"
#include "tests/support/program_process.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The processes whose program is `exe`, with the environment each started with.
std::vector<std::pair<pid_t, std::string>> ProcessesOf(const fs::path& exe) {
  std::vector<std::pair<pid_t, std::string>> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) != exe) continue;
    found.emplace_back(static_cast<pid_t>(std::stol(name)), ReadFile(entry.path() / "environ"));
  }
  return found;
}

std::u16string Text(HKEY root, LPCWSTR key, LPCWSTR name) {
  char16_t buffer[512] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buffer, &size) !=
      ERROR_SUCCESS) {
    return u"<missing>";
  }
  return buffer;
}

DWORD RunToEnd(const fs::path& program, const std::u16string& tail) {
  HANDLE process = StartProgram(tail, program);
  if (process == nullptr) return 1;
  const DWORD code = ExitCodeWithin(process, 240000);
  CloseHandle(process);
  return code;
}

TEST(SetupProgramInside, InstallsSilentlyAndUninstalls) {
  if (!InsideNamespaceRun()) GTEST_SKIP() << "runs inside the namespace of SetupProgram.SilentInstallAndUninstall";
  // The installed tray needs a desktop to put its window on.
  XvfbServer xvfb({.width = 800, .height = 600});
  ASSERT_TRUE(xvfb.started());
  ScopedVariable display("DISPLAY", xvfb.displayName());
  ScopedMachineRoot machine;
  ScopedTempDir home;
  fs::create_directories(machine.path() / "session");
  std::ofstream(machine.path() / "session" / "console-user") << "alice\n" << home.path().string() << "\n";
  fs::create_directories(machine.path() / "shell32");
  std::ofstream(machine.path() / "shell32" / "runas-policy") << "approve\n";
  {
    ScopedVariable elevated = ScopedAccountMark(platform::kElevatedVariable, true);
    const std::u16string path = u"C:\\Windows";
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", u"Path",
                    REG_EXPAND_SZ, path.c_str(), static_cast<DWORD>((path.size() + 1) * 2));
  }
  const fs::path tree = BinDir().parent_path() / "setup" / "bootstrap" / "install-tree";
  const fs::path target = machine.path() / "C" / "Program Files" / "Brindle";

  ASSERT_EQ(RunToEnd(BinDir() / "Brindle-setup.exe", u"/VERYSILENT --no-remote-unlock"), 0u);
  std::vector<std::string> installed;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), tree);
    SCOPED_TRACE(relative.string());
    ASSERT_TRUE(fs::exists(target / relative));
    EXPECT_TRUE(ReadFile(target / relative) == ReadFile(entry.path()));
    installed.push_back(relative.string());
  }
  EXPECT_GE(installed.size(), 3u);
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, u"Software\\Brindle", u"InstallLocation"), u"C:\\Program Files\\Brindle");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindle",
                 u"QuietUninstallString"),
            u"\"C:\\Program Files\\Brindle\\Brindle.exe\" --setup --uninstall /VERYSILENT");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", u"Path"),
            u"C:\\Windows;C:\\Program Files\\Brindle");
  EXPECT_TRUE(fs::exists(machine.path() / "C" / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
                         "Brindle.lnk"));
  EXPECT_FALSE(fs::exists(machine.path() / "C" / "Users" / "Public" / "Desktop" / "Brindle.lnk"));

  // The tray started after the install runs as the console user: neither elevated nor LocalSystem.
  std::vector<std::pair<pid_t, std::string>> trays;
  for (int i = 0; i < 100 && (trays = ProcessesOf(target / "Brindle.exe")).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(trays.size(), 1u);
  EXPECT_EQ(trays[0].second.find("BRINDLE_ELEVATED=1"), std::string::npos);
  EXPECT_EQ(trays[0].second.find("BRINDLE_LOCAL_SYSTEM=1"), std::string::npos);
  kill(trays[0].first, SIGKILL);

  // The uninstall entry's command, from the installed program.
  ASSERT_EQ(RunToEnd(target / "Brindle.exe", u"--setup --uninstall /VERYSILENT"), 0u);
  for (const std::string& relative : installed) {
    if (relative != "Brindle.exe") {
      EXPECT_FALSE(fs::exists(target / relative)) << relative;
    }
  }
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, u"Software\\Brindle", u"InstallLocation"), u"<missing>");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", u"Path"),
            u"C:\\Windows");
  // The running program's own file goes at the next restart.
  const std::vector<std::u16string> pending = platform::ReadPendingFileRenames();
  EXPECT_NE(std::find(pending.begin(), pending.end(), u"\\??\\C:\\Program Files\\Brindle\\Brindle.exe"), pending.end());
}

TEST(SetupProgramInside, InstallsThroughTheWindow) {
  if (!InsideNamespaceRun()) GTEST_SKIP() << "runs inside the namespace of SetupProgram.WindowInstall";
  XvfbServer xvfb({.width = 800, .height = 600});
  ASSERT_TRUE(xvfb.started());
  ScopedVariable display("DISPLAY", xvfb.displayName());
  // The window draws text: fontconfig's caches stay until the process ends.
  ScopedVariable leaks("LSAN_OPTIONS",
                       "suppressions=" + (SourceDir() / "tests/setup/support/program_leaks.supp").string());
  ScopedMachineRoot machine;
  ScopedTempDir home;
  fs::create_directories(machine.path() / "session");
  std::ofstream(machine.path() / "session" / "console-user") << "alice\n" << home.path().string() << "\n";
  fs::create_directories(machine.path() / "shell32");
  std::ofstream(machine.path() / "shell32" / "runas-policy") << "approve\n";
  const fs::path tree = BinDir().parent_path() / "setup" / "bootstrap" / "install-tree";
  const fs::path target = machine.path() / "C" / "Program Files" / "Brindle";

  // The setup program, its window closed (and the program ended) whatever the test saw.
  struct SetupRun {
    HANDLE process = StartProgram(u"", BinDir() / "Brindle-setup.exe");
    ~SetupRun() {
      if (process == nullptr) return;
      if (ExitCodeWithin(process, 0) == STILL_ACTIVE) {
        if (const HWND window = FindWindowW(u"Brindle.SetupWindow", nullptr)) PostMessageW(window, WM_CLOSE, 0, 0);
        if (ExitCodeWithin(process, 20000) == STILL_ACTIVE) TerminateProcess(process, 1);
      }
      CloseHandle(process);
    }
  } setup;
  ASSERT_NE(setup.process, nullptr);
  const std::string xdotool = "DISPLAY=" + xvfb.displayName() + " xdotool ";
  // The window exists with its size before it is mapped; a click before then goes to the root
  // window, so only a viewable window counts.
  std::string geometry;
  for (int i = 0; i < 200 && geometry.find("Geometry: 480x330") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    geometry = CommandOutput(xdotool +
                             "search --onlyvisible --class '^Brindle\\.SetupWindow$' getwindowgeometry 2>/dev/null");
  }
  ASSERT_NE(geometry.find("Geometry: 480x330"), std::string::npos) << geometry;
  int left = 0, top = 0;
  ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("Position: ") + 10, "%d,%d", &left, &top), 2) << geometry;
  const auto click = [&](int x, int y) {
    CommandOutput(xdotool + "mousemove " + std::to_string(left + x) + " " + std::to_string(top + y) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  click(60, 132);   // Remote Unlock off: no service in this machine model
  click(380, 285);  // Install
  for (int i = 0; i < 600 && !fs::exists(target / "install-manifest.txt"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(fs::exists(target / "install-manifest.txt"));
  // "Open Brindle" once the worker reports: clicks on the disabled button before do nothing.
  DWORD code = STILL_ACTIVE;
  for (int i = 0; i < 60 && (code = ExitCodeWithin(setup.process, 500)) == STILL_ACTIVE; ++i) click(380, 285);
  EXPECT_EQ(code, 0u);
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), tree);
    SCOPED_TRACE(relative.string());
    EXPECT_TRUE(ReadFile(target / relative) == ReadFile(entry.path()));
  }
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, u"Software\\Brindle", u"InstallLocation"), u"C:\\Program Files\\Brindle");
  // The program the done button started (the tray, which opens its panel) runs as the console
  // user, not with the approval's token.
  std::vector<std::pair<pid_t, std::string>> started;
  for (int i = 0; i < 100 && (started = ProcessesOf(target / "Brindle.exe")).size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(started.empty());
  bool tray = false;
  for (const auto& [pid, environment] : started) {
    const std::string commandLine = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    SCOPED_TRACE(commandLine);
    tray = tray || commandLine.find('\0') == commandLine.size() - 1;  // the program alone
    EXPECT_EQ(environment.find("BRINDLE_ELEVATED=1"), std::string::npos);
    EXPECT_EQ(environment.find("BRINDLE_LOCAL_SYSTEM=1"), std::string::npos);
    kill(pid, SIGKILL);
  }
  EXPECT_TRUE(tray);
  // A panel the tray was still starting goes too.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const auto& process : ProcessesOf(target / "Brindle.exe")) kill(process.first, SIGKILL);
}

TEST(SetupProgram, SilentInstallAndUninstall) {
  NetworkNamespace ns("setup");
  ASSERT_TRUE(ns.ok());
  EXPECT_EQ(RunThisProgramInside(ns, "SetupProgramInside.InstallsSilentlyAndUninstalls", {}, 280000), 0);
}

TEST(SetupProgram, WindowInstall) {
  NetworkNamespace ns("setupw");
  ASSERT_TRUE(ns.ok());
  EXPECT_EQ(RunThisProgramInside(ns, "SetupProgramInside.InstallsThroughTheWindow", {}, 280000), 0);
}

}  // namespace
}  // namespace brindle::test
