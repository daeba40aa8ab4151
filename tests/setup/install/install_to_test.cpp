// Install and uninstall in a machine model of their own, elevated, from a payload folder: the
// installed tree and manifest, the registry values, the shortcut as lnkinfo reads it, the Path,
// the refusals, and a restart after uninstall-then-install.
#include "setup/install/install_to.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "foundation/text.h"
#include "platform/advapi32/process_token.h"
#include "platform/base/path_mapping.h"
#include "platform/combase/combaseapi.h"
#include "platform/windows.h"
#include "setup/install/install_folder.h"
#include "setup/install/install_registration.h"
#include "setup/install/machine_path.h"
#include "setup/install/install_sleep.h"
#include "setup/setup_options.h"
#include "tests/rtc/command_output.h"
#include "tests/support/machine_restart.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces an existing file. Binary mode keeps the bytes
// exactly as given.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as an empty string rather than failing the test; the wait for the clean-up
// program's record relies on this.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A missing value, one of another type and one too long for the buffer all give "<missing>", which
// equals no expected value.
std::u16string Text(HKEY root, LPCWSTR key, LPCWSTR name) {
  char16_t buffer[512] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return u"<missing>";
  return buffer;
}

// Gives each test a machine with a payload of two programs and a small web tree, a machine Path of
// two folders, and an elevated process. Tests change the payload or the registry first and then
// install.
class InstallToTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paired with CoUninitialize in TearDown, so COM is entered and left once per test on the
    // test's own thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The options are shared by the whole process, so they are cleared before the test fills them
    // in and again afterwards.
    ResetSetupOptions();
    // Pauses are added up instead of slept, which keeps the tests quick and lets the retry test
    // check the total.
    SetInstallSleepForTesting([this](std::uint32_t ms) { slept_ += ms; });
    CurrentSetupOptions().payloadDir = u"C:\\Payload";
    CurrentSetupOptions().setupVersion = u"2.3.4";
    WriteFile(payload_ / "Brindle.exe", "program");
    WriteFile(payload_ / "brindle.com", "launcher");
    WriteFile(payload_ / "Web" / "index.html", "<p>web</p>");
    WriteFile(payload_ / "Web" / "js" / "app.js", "js");
    const std::u16string path = u"C:\\Windows;C:\\Tools";
    // Stored as an expandable string, with the size in bytes including the terminating null.
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kMachineEnvironmentKey, u"Path", REG_EXPAND_SZ, path.c_str(),
                    static_cast<DWORD>((path.size() + 1) * 2));
  }
  void TearDown() override {
    CoUninitialize();
    // The installed function holds a pointer to this fixture and must be gone before the fixture
    // is destroyed.
    SetInstallSleepForTesting({});
    ResetSetupOptions();
  }
  // Leaves the service step off, as its test calls InstallTo directly. A caller that passes no
  // error pointer gets a local string in its place.
  bool Install(const std::u16string& folder, std::u16string* error = nullptr, bool desktop = false) {
    std::u16string ignored;
    return InstallTo(folder, false, desktop, error != nullptr ? error : &ignored);
  }
  std::u16string MachinePath() {
    char16_t buffer[512] = {};
    DWORD size = sizeof buffer;
    // RRF_NOEXPAND returns the text as stored, with variables left unexpanded; RegGetValueW does
    // not accept the expandable type in this filter without it. A failed read leaves the buffer
    // empty.
    RegGetValueW(HKEY_LOCAL_MACHINE, kMachineEnvironmentKey, u"Path", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                 nullptr, buffer, &size);
    return buffer;
  }

  test::ScopedMachineRoot machine_;
  // Marks the process as elevated for the whole test, because these tests install for the machine
  // and read the results from the machine hive.
  test::ScopedVariable elevated_ = test::ScopedAccountMark(platform::kElevatedVariable, true);
  // The paths build on each other and on machine_, so the declaration order must stay as it is.
  fs::path c_ = machine_.path() / "C";
  fs::path payload_ = c_ / "Payload";
  fs::path target_ = c_ / "Program Files" / "Brindle";
  std::uint64_t slept_ = 0;
};

TEST_F(InstallToTest, InstallsTreeManifestRegistryPathAndShortcut) {
  std::u16string error;
  // The folder is given with a trailing backslash; the registry, the Path and the shortcuts below
  // are all expected without it.
  ASSERT_TRUE(Install(u"C:\\Program Files\\Brindle\\", &error, true)) << WideToUtf8(error);
  EXPECT_EQ(ReadFile(target_ / "Brindle.exe"), "program");
  EXPECT_EQ(ReadFile(target_ / "Web" / "js" / "app.js"), "js");
  const std::string manifest = ReadFile(target_ / "install-manifest.txt");
  // The manifest holds paths relative to the install folder, with backslashes, one to a line.
  for (const char* line : {"Brindle.exe\n", "brindle.com\n", "Web\\index.html\n", "Web\\js\\app.js\n"}) {
    EXPECT_NE(manifest.find(line), std::string::npos) << line;
  }
  // The manifest lists itself, as the last entry. The line feed in front makes sure that the whole
  // line matches and not the end of a longer name.
  EXPECT_TRUE(manifest.ends_with("\ninstall-manifest.txt\n"));

  const char16_t* folder = u"C:\\Program Files\\Brindle";
  const std::u16string exe = u"C:\\Program Files\\Brindle\\Brindle.exe";
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kAppRegistryKey, u"InstallLocation"), folder);
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kAppRegistryKey, u"Version"), u"2.3.4");
  // The program path contains a space, so both uninstall commands must carry it in quotes, or it
  // would be split at "Program".
  struct Value {
    const char16_t* name;
    std::u16string data;
  } values[] = {
      {u"DisplayName", u"Brindle"},
      {u"DisplayVersion", u"2.3.4"},
      {u"Publisher", u"Brindle"},
      {u"DisplayIcon", exe},
      {u"InstallLocation", folder},
      {u"UninstallString", u"\"" + exe + u"\" --setup --uninstall"},
      {u"QuietUninstallString", u"\"" + exe + u"\" --setup --uninstall /VERYSILENT"},
  };
  for (const Value& value : values) {
    SCOPED_TRACE(WideToUtf8(value.name));
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kUninstallRegistryKey, value.name), value.data);
  }
  for (const char16_t* name : {u"NoModify", u"NoRepair"}) {
    // The size is both input and output of RegGetValueW, so it is set afresh for each value.
    DWORD number = 0, size = sizeof number;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallRegistryKey, name, RRF_RT_REG_DWORD, nullptr, &number, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 1u);
  }
  // The new folder goes to the end, so programs found through the earlier entries are still found
  // first.
  EXPECT_EQ(MachinePath(), u"C:\\Windows;C:\\Tools;C:\\Program Files\\Brindle");

  // The Start menu link and the public desktop link; the second is there because this install asks
  // for a desktop shortcut.
  for (const fs::path& link : {c_ / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Brindle.lnk",
                               c_ / "Users" / "Public" / "Desktop" / "Brindle.lnk"}) {
    SCOPED_TRACE(link.string());
    ASSERT_TRUE(fs::exists(link));
    // The link path contains the space of "Start Menu", hence the quotes for the shell. An outside
    // tool reads the file, so the check does not depend on the code that wrote it.
    const std::string info = CommandOutput("lnkinfo '" + link.string() + "'");
    EXPECT_NE(info.find("Local path\t\t\t: C:\\Program Files\\Brindle\\Brindle.exe"), std::string::npos) << info;
    EXPECT_NE(info.find("Working directory\t\t: C:\\Program Files\\Brindle"), std::string::npos) << info;
    EXPECT_NE(info.find("Description\t\t\t: Brindle Remote Desktop"), std::string::npos) << info;
    EXPECT_NE(info.find("Icon location\t\t\t: C:\\Program Files\\Brindle\\Brindle.exe"), std::string::npos) << info;
  }
}

TEST_F(InstallToTest, ReinstallRemovesWhatTheNewPayloadLacksOnly) {
  // This file is part of the first install and therefore in its manifest, which is how the second
  // install can tell it from files that others put there.
  WriteFile(payload_ / "Web" / "old" / "gone.js", "old");
  ASSERT_TRUE(Install(u"C:\\Program Files\\Brindle"));
  // No payload ever had this file, so the second install must leave it alone.
  WriteFile(target_ / "settings-kept.txt", "mine");
  fs::remove_all(payload_ / "Web" / "old");
  std::u16string error;
  ASSERT_TRUE(Install(u"C:\\Program Files\\Brindle", &error)) << WideToUtf8(error);  // Registered: not empty is fine.
  // The folder itself has to go too, not just the file in it.
  EXPECT_FALSE(fs::exists(target_ / "Web" / "old"));
  EXPECT_TRUE(fs::exists(target_ / "settings-kept.txt"));
  EXPECT_EQ(MachinePath(), u"C:\\Windows;C:\\Tools;C:\\Program Files\\Brindle");  // Once.
}

TEST_F(InstallToTest, PayloadInABrindleSubfolderInstallsItsContents) {
  // A folder cannot be moved into itself, so the payload steps aside to "Inner" before it returns
  // one level deeper.
  fs::rename(payload_, c_ / "Inner");
  fs::create_directories(payload_);
  fs::rename(c_ / "Inner", payload_ / "Brindle");
  ASSERT_TRUE(Install(u"C:\\Program Files\\Brindle"));
  EXPECT_TRUE(fs::exists(target_ / "Brindle.exe"));
  // The extra level must not be copied along, or the program would lie below the registered
  // folder.
  EXPECT_FALSE(fs::exists(target_ / "Brindle" / "Brindle.exe"));
}

TEST_F(InstallToTest, Refusals) {
  // Cases run in order on one machine and nothing is undone in between: the link of the third case
  // stays in the payload until the fourth empties it.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::u16string folder;
    std::u16string error;
  } cases[] = {
      {"a folder inside the payload", [] {}, u"C:\\Payload\\Brindle", u"Cannot install into the installer's own folder."},
      {"the payload folder itself, registered",
       [] {
         // Registration gets the folder past the rule against non-empty folders, so the refusal
         // must come from the check against the installer's own folder.
         const std::u16string payload = u"C:\\Payload";
         RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAppRegistryKey, u"InstallLocation", REG_SZ, payload.c_str(),
                         static_cast<DWORD>((payload.size() + 1) * 2));
       },
       u"C:\\Payload", u"Cannot install into the installer's own folder."},
      {"a payload with a link", [this] { fs::create_symlink("/etc", payload_ / "Web" / "link"); },
       u"C:\\Apps\\One", u"Refusing to copy symlink/reparse point from payload."},
      {"a payload without the program", [this] { fs::remove_all(payload_); fs::create_directories(payload_); },
       u"C:\\Apps\\Two", u"Installer payload directory does not contain Brindle.exe."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    std::u16string error;
    EXPECT_FALSE(Install(c.folder, &error));
    EXPECT_EQ(error, c.error);
  }
  // The first case named this folder; a refused install must not have created it.
  EXPECT_FALSE(fs::exists(payload_ / "Brindle"));
  EXPECT_FALSE(fs::exists(c_ / "Apps" / "One" / "Web" / "link"));
}

TEST_F(InstallToTest, AFileInUseIsRetriedThenNamed) {
  const std::u16string folder = u"C:\\Program Files\\Brindle";
  // The target will not be empty, so it has to count as the existing install, or the folder check
  // would refuse it before any copying starts.
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAppRegistryKey, u"InstallLocation", REG_SZ, folder.c_str(),
                  static_cast<DWORD>((folder.size() + 1) * 2));
  // A folder where the file should go cannot be replaced, as a file held open cannot.
  fs::create_directories(target_ / "brindle.com" / "held");
  std::u16string error;
  EXPECT_FALSE(Install(folder, &error));
  EXPECT_EQ(error, u"Could not copy brindle.com (file in use).");
  EXPECT_EQ(slept_, 12u * 250u + 250u);  // Twelve attempts a quarter second apart, after the settle pause.
  // The manifest must not appear while a file is missing, since it would then describe an install
  // that never completed.
  EXPECT_FALSE(fs::exists(target_ / "install-manifest.txt"));  // A repeated install finishes the work.
}

TEST_F(InstallToTest, UnresolvableShortcutFoldersAreNoFailure) {
  fs::create_directories(machine_.path() / "shell32");
  // The machine model reads from this file which known folders fail to resolve, one name per line.
  std::ofstream(machine_.path() / "shell32" / "unresolvable-known-folders") << "CommonPrograms\nPublicDesktop\n";
  std::u16string error;
  EXPECT_TRUE(Install(u"C:\\Program Files\\Brindle", &error, true)) << WideToUtf8(error);
  EXPECT_FALSE(fs::exists(c_ / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Brindle.lnk"));
  // Even the desktop folder must be absent: a shortcut that cannot be placed leaves nothing
  // behind.
  EXPECT_FALSE(fs::exists(c_ / "Users" / "Public" / "Desktop"));
}

TEST_F(InstallToTest, TheRemoteUnlockServiceStepReportsTheProgramsExitCode) {
  // A service command that outlives its (shortened) wait reports 259, STILL_ACTIVE.
  CurrentSetupOptions().installServiceWaitMs = 400;
  // With the wait cut to 400 ms, "sleep 3" is still running when the wait ends, so the third case
  // reports 259 although its script would later exit with 0.
  struct Case {
    const char* what;
    std::string ending;  // how the installed program ends
    bool installs;
    std::u16string error;
  } cases[] = {
      {"0", "exit 0", true, u""},
      {"2", "exit 2", false, u"Could not install or start the Remote Unlock service (code 2)."},
      {"259", "sleep 3; exit 0", false, u"Could not install or start the Remote Unlock service (code 259)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The installed program records its arguments and ends as the case says.
    WriteFile(payload_ / "Brindle.exe", "#!/bin/sh\necho \"$@\" > '" + (machine_.path() / "service-args").string() +
                                            "'\n" + c.ending + "\n");
    // The payload program is a shell script here and cannot be started without execute permission.
    fs::permissions(payload_ / "Brindle.exe", fs::perms::owner_all);
    // A folder per case, so each install starts from an absent target and none is judged by what
    // the previous one left.
    const std::u16string folder = u"C:\\Apps\\Code" + Utf8ToWide(c.what);
    std::u16string error;
    // The second argument turns on the service step, which starts the program just installed.
    EXPECT_EQ(InstallTo(folder, true, false, &error), c.installs);
    EXPECT_EQ(error, c.error);
    // The script writes its arguments before it ends or sleeps, so the record is there even when
    // the wait runs out.
    EXPECT_EQ(ReadFile(machine_.path() / "service-args"), "--install-service\n");
    // A failed service step still leaves a complete install.
    EXPECT_TRUE(fs::exists(machine_.path() / "C" / "Apps" / (std::string("Code") + c.what) / "install-manifest.txt"));
  }
}

TEST_F(InstallToTest, ElevatedUninstallIgnoresAFolderTheUsersHiveNames) {
  WriteFile(c_ / "Users" / "alice" / "Planted" / "Brindle.exe", "mine");
  const std::u16string planted = u"C:\\Users\\alice\\Planted";
  RegSetKeyValueW(HKEY_CURRENT_USER, kAppRegistryKey, u"InstallLocation", REG_SZ, planted.c_str(),
                  static_cast<DWORD>((planted.size() + 1) * 2));
  std::u16string error;
  // The folder is not empty, and the user's registration does not count for an elevated install,
  // so it is refused like any foreign folder.
  EXPECT_FALSE(Install(planted, &error));
  EXPECT_EQ(error, u"Selected folder is not empty. Choose an empty folder or the existing Brindle folder.");
  // With no machine registration there is nothing to remove, and that counts as success.
  EXPECT_TRUE(UninstallAll(&error));
  EXPECT_EQ(ReadFile(c_ / "Users" / "alice" / "Planted" / "Brindle.exe"), "mine");
}

TEST_F(InstallToTest, UninstallRemovesTheInstallAndReinstallSurvivesTheRestart) {
  // The clean-up program records how it was started.
  const fs::path powershell = c_ / "Windows" / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
  // Writes one argument per line, so the comparison below also shows where each argument begins
  // and ends.
  WriteFile(powershell, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (machine_.path() / "powershell-args").string() + "'\n");
  fs::permissions(powershell, fs::perms::owner_all);
  ASSERT_TRUE(Install(u"C:\\Program Files\\Brindle"));
  std::u16string error;
  ASSERT_TRUE(UninstallAll(&error));
  // Checks the files that uninstalling removes directly. The program itself is left to the
  // clean-up command, which is merely recorded here.
  EXPECT_FALSE(fs::exists(target_ / "Web"));
  EXPECT_FALSE(fs::exists(target_ / "brindle.com"));
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kAppRegistryKey, u"InstallLocation"), u"<missing>");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kUninstallRegistryKey, u"DisplayName"), u"<missing>");
  EXPECT_EQ(MachinePath(), u"C:\\Windows;C:\\Tools");
  EXPECT_FALSE(fs::exists(c_ / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Brindle.lnk"));

  std::string args;
  // The clean-up program runs on its own after UninstallAll returns, so its record is polled for
  // up to 100 * 50 ms, five seconds.
  for (int i = 0; i < 100 && (args = ReadFile(machine_.path() / "powershell-args")).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The command waits for this very process to end, since a running program cannot be deleted. The
  // $false makes the folder deletion fail when anything is left inside, so files of the user's own
  // survive.
  const std::string expected =
      "-NoProfile\n-NonInteractive\n-WindowStyle\nHidden\n-Command\nWait-Process -Id " +
      std::to_string(GetCurrentProcessId()) +
      " -ErrorAction SilentlyContinue; Start-Sleep -Milliseconds 300; Remove-Item -LiteralPath "
      "'C:\\Program Files\\Brindle\\Brindle.exe','C:\\Program Files\\Brindle\\Uninstall.exe' -Force -ErrorAction "
      "SilentlyContinue; try { [System.IO.Directory]::Delete('C:\\Program Files\\Brindle', $false) } catch {}\n";
  EXPECT_EQ(args, expected);

  // Installed again before the restart: the scheduled deletion of the new program is taken back.
  ASSERT_TRUE(Install(u"C:\\Program Files\\Brindle"));
  // Carries out what was scheduled for the next restart; a deletion left over from the uninstall
  // would take the new files with it.
  test::PlayMachineRestart();
  for (const char* file : {"Brindle.exe", "brindle.com", "Web/index.html", "Web/js/app.js", "install-manifest.txt"}) {
    EXPECT_TRUE(fs::exists(target_ / file)) << file;
  }
}

}  // namespace
}  // namespace brindle
