// Opening devices and pages: Chrome from App Paths or its folders, the default https handler with
// its app-window rule and its refusals, the shell's fall-back to xdg-open, a device window that
// is already open, and the rows' cooldown. Every browser here is a fake that logs its arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "panel/controller/browser_launch.h"
#include "panel/controller/panel_commands.h"
#include "panel/controls/panel_controls.h"
#include "panel/panel_state.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/winreg.h"
#include "platform/base/machine_model.h"
#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/user32/ui_records.h"
#include "platform/windows.h"
#include "tests/panel/support/panel_fixture.h"
#include "tests/support/test_environment.h"

namespace brindle::test {
namespace {

// These tests launch shell scripts in place of browsers and compare the log those scripts write
// with the expected program and arguments. The fixture prepares the log, a private program folder
// at the front of PATH and helpers that install a fake at a Windows path and register it in the
// registry. Programs run on their own, so Starts polls the log for finished blocks instead of
// reading it once. The window test creates real top-level windows and reads the platform's call
// records instead. The last test drives the rows through OnPanelCommand.
constexpr char16_t kAppPaths[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";
constexpr char16_t kHttpsCommand[] = u"Software\\Classes\\https\\shell\\open\\command";

// Builds on the started panel of PanelFixture, so the row commands have rows to act on.
class PanelBrowserTest : public PanelFixture {
 protected:
  void SetUp() override {
    Start({});
    Panel().status = ReadyStatus();
    Apply();
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    bin_ = std::filesystem::temp_directory_path() / ("brindle_browsers_" + std::to_string(getpid()));
    std::filesystem::create_directories(bin_);
    log_ = bin_ / "starts.log";
    // The fakes' folder comes first, so the fake xdg-open is found before an installed one. The
    // rest of PATH stays because the scripts themselves call basename.
    path_ = std::make_unique<ScopedVariable>("PATH", bin_.string() + ":" + std::getenv("PATH"));
    // log_ has to be set by now, since FakeProgram writes its path into the script.
    FakeProgram(bin_ / "xdg-open");
  }
  void TearDown() override {
    // Restores PATH before the folder it points to is removed.
    path_.reset();
    std::filesystem::remove_all(bin_);
    PanelFixture::TearDown();
  }

  // A program that appends its name and arguments, one per line, to the log.
  void FakeProgram(const std::filesystem::path& linuxPath) {
    std::filesystem::create_directories(linuxPath.parent_path());
    // The last echo adds an empty line, which marks the end of one start and is what Starts
    // counts. Appending keeps the blocks of earlier starts.
    std::ofstream(linuxPath) << "#!/bin/sh\n{ echo \"$(basename \"$0\")\"; for a in \"$@\"; do echo \"$a\"; done; echo; } >> '"
                             << log_.string() << "'\n";
    // A file written through ofstream is not executable, so the script could not be started
    // without this.
    chmod(linuxPath.c_str(), 0755);
  }
  // A fake program at a Windows path of drive C:.
  std::u16string FakeWindowsProgram(const std::string& relative) {
    const std::filesystem::path linuxPath = platform::MachineFolder("C") + "/" + relative;
    FakeProgram(linuxPath);
    return platform::WindowsPathFromLinux(linuxPath.string());
  }
  // What was started, waiting a little for the starts to be written.
  std::string Starts(std::size_t programs) {
    // Polls up to 100 times with 20 ms between, about 2 s. When fewer programs start than asked
    // for, the whole wait passes and whatever is in the log is returned, so a test that expects no
    // start gives a late one time to show up.
    for (int i = 0; i < 100; ++i) {
      std::ifstream in(log_);
      std::stringstream text;
      text << in.rdbuf();
      std::size_t blocks = 0;
      for (std::size_t at = text.str().find("\n\n"); at != std::string::npos; at = text.str().find("\n\n", at + 2)) ++blocks;
      if (blocks >= programs) return text.str();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void SetString(HKEY root, const char16_t* key, const std::u16string& value) {
    // The null value name writes the key's default value. The size is in bytes and includes the
    // terminator, at two bytes a character.
    ASSERT_EQ(RegSetKeyValueW(root, key, nullptr, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
  }

  std::filesystem::path bin_;
  std::filesystem::path log_;
  std::unique_ptr<ScopedVariable> path_;
  ScopedVariable elevated_{platform::kElevatedVariable, "1"};  // to write HKEY_LOCAL_MACHINE
};

TEST_F(PanelBrowserTest, BrowserTable) {
  const std::u16string url = u"https://studio.tail0123.ts.net:7443";
  struct Case {
    const char* name;
    const char* chromeAt;         // App Paths (HKLM, quoted), "folder" (LocalAppData) or none
    const char* defaultHandler;   // the https handler's program, or none
    bool appWindow;
    const char* started;          // the log: program, then its arguments
  };
  // Chrome comes first for an app window even when Firefox is the default. Without an app window
  // the default handler gets the bare url although Chrome is registered. A default Edge still
  // receives --app, and rundll32 is passed over for the shell.
  const Case cases[] = {
      {"chrome from App Paths, app window", "apppaths", "Firefox/firefox.exe", true,
       "chrome.exe\n--app=https://studio.tail0123.ts.net:7443\n\n"},
      {"chrome from its folder", "folder", nullptr, true, "chrome.exe\n--app=https://studio.tail0123.ts.net:7443\n\n"},
      {"no app window: the default handler, the url quoted", "apppaths", "Firefox/firefox.exe", false,
       "firefox.exe\nhttps://studio.tail0123.ts.net:7443\n\n"},
      {"edge as the default gets an app window", nullptr, "Microsoft/Edge/msedge.exe", true,
       "msedge.exe\n--app=https://studio.tail0123.ts.net:7443\n\n"},
      {"rundll32 is no browser: the shell opens the url", nullptr, "Windows/System32/rundll32.exe", true,
       "xdg-open\nhttps://studio.tail0123.ts.net:7443\n\n"},
      {"nothing registered: the shell opens the url", nullptr, nullptr, true,
       "xdg-open\nhttps://studio.tail0123.ts.net:7443\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log, both registry keys and drive C are cleared for each case; a Chrome left over from
    // an earlier one would be found first.
    std::filesystem::remove(log_);
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kAppPaths, nullptr);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kHttpsCommand, nullptr);
    std::filesystem::remove_all(platform::MachineFolder("C"));
    if (c.chromeAt != nullptr && std::string(c.chromeAt) == "apppaths") {
      SetString(HKEY_LOCAL_MACHINE, kAppPaths, u"\"" + FakeWindowsProgram("Apps/Chrome/chrome.exe") + u"\"");
    } else if (c.chromeAt != nullptr) {
      // The per-user folder is built from USER, with "root" when that variable is unset.
      FakeWindowsProgram("Users/" + std::string(std::getenv("USER") ? std::getenv("USER") : "root") +
                         "/AppData/Local/Google/Chrome/Application/chrome.exe");
    }
    if (c.defaultHandler != nullptr) {
      // The registered command has "--" before "%1", yet the expected logs show no "--": the
      // program is taken from the command and its arguments are not.
      SetString(HKEY_CURRENT_USER, kHttpsCommand, u"\"" + FakeWindowsProgram(c.defaultHandler) + u"\" -- \"%1\"");
    }
    EXPECT_TRUE(OpenUrlInBrowser(url, c.appWindow));
    EXPECT_EQ(Starts(1), c.started);
  }
}

TEST_F(PanelBrowserTest, FindsAnOpenDeviceWindowByItsTitle) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = u"DeviceWindowTest";
  RegisterClassW(&windowClass);
  // The title has a dash where the expected one has a middle dot, so this visible window must not
  // match.
  const HWND dashed = CreateWindowExW(0, u"DeviceWindowTest", u"MyPC - Brindle", 0, 0, 0, 200, 100, nullptr, nullptr,
                                      nullptr, nullptr);
  ShowWindow(dashed, SW_SHOW);
  PanelPeer peer;
  peer.name = u"mypc";
  EXPECT_FALSE(FocusExistingPeerWindow(peer));
  const HWND dotted = CreateWindowExW(0, u"DeviceWindowTest", u"MyPC \u00B7 Brindle", 0, 0, 0, 200, 100, nullptr,
                                      nullptr, nullptr, nullptr);
  EXPECT_FALSE(FocusExistingPeerWindow(peer)) << "an unmapped window is skipped";
  ShowWindow(dotted, SW_SHOW);
  // "mypc" finds "MyPC", so the names are compared without regard to case.
  EXPECT_TRUE(FocusExistingPeerWindow(peer));
  std::ifstream records(platform::MachineFolder("user32") + "/records");
  std::stringstream text;
  text << records.rdbuf();
  // The record holds the call, the process id and the window's title, separated by tabs. It proves
  // that the dotted window was brought to the front, which the return value alone does not.
  EXPECT_NE(text.str().find("SetForegroundWindow\t" + std::to_string(getpid()) + "\t" + platform::WindowText(dotted)),
            std::string::npos);
  // A peer without a name has no title to look for and must match nothing, although a device
  // window is open.
  peer.name.clear();
  EXPECT_FALSE(FocusExistingPeerWindow(peer));
  DestroyWindow(dashed);
  DestroyWindow(dotted);
}

TEST_F(PanelBrowserTest, RowsOpenOnceWithinTheirCooldownAndIdOnlyRowsOpenNothing) {
  PanelState& panel = Panel();
  PanelPeer named;
  named.name = u"studio";
  // This peer has a dns name but no url, so the address expected below, with port 7443, is made
  // from the dns.
  named.dns = u"studio.tail0123.ts.net";
  named.id = "n1";
  PanelPeer first;
  first.name = u"one";
  first.id = "id-1";
  // The copy shares its name with the first peer and differs in its id, so the two remain separate
  // rows.
  PanelPeer second = first;
  second.id = "id-2";
  panel.peers = {named, first, second};
  Apply();
  SetString(HKEY_CURRENT_USER, kHttpsCommand, u"\"" + FakeWindowsProgram("Chrome/chrome.exe") + u"\" \"%1\"");

  OnPanelCommand(FirstPeerRow + 1);
  OnPanelCommand(FirstPeerRow + 2);
  // A row that opens nothing must not start a cooldown either.
  EXPECT_TRUE(panel.peerCooldowns.empty());
  EXPECT_EQ(Starts(1), "");

  OnPanelCommand(FirstPeerRow);
  EXPECT_EQ(Starts(1), "chrome.exe\n--app=https://studio.tail0123.ts.net:7443\n\n");
  // The cooldown is looked up by the row's dns name.
  EXPECT_TRUE(IsPeerCoolingDown(named.dns));
  OnPanelCommand(FirstPeerRow);  // within 3 s: ignored
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Asking for two starts makes this wait its full time for a second block, so a second launch
  // would show in the comparison.
  EXPECT_EQ(Starts(2), "chrome.exe\n--app=https://studio.tail0123.ts.net:7443\n\n");
}

}  // namespace
}  // namespace brindle::test
