// The setup window as the user meets it, on an Xvfb of the test's own and driven by xdotool:
// hover, click, Tab and Space on the choices, the folder picker and the language menu answered
// as scripted, then Install through the approval prompt to an elevated copy (this test program,
// tests/setup/support/elevated_copy.h) that really installs into the machine model. While it
// runs, Escape, the close button, a posted WM_CLOSE and the window manager's WM_DELETE_WINDOW
// leave the window up; it shows done once the worker reports, starts the program that ran
// before once with "--tray", and "Open Brindle" starts it and closes. An xwd screenshot of each
// screen stays in the test's output folder.
#include "setup/window/setup_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text.h"
#include "foundation/ui_strings.h"
#include "platform/advapi32/process_token.h"
#include "platform/combase/combaseapi.h"
#include "platform/dwmapi/dwmapi.h"
#include "platform/user32/ui_records.h"
#include "platform/windows.h"
#include "setup/setup_options.h"
#include "setup/window/setup_layout.h"
#include "setup/window/setup_window_state.h"
#include "tests/rtc/command_output.h"
#include "tests/support/file_contents.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/shared_xvfb_test.h"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>

namespace brindle {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

using test::ReadFileBytes;
using test::WriteFileBytes;

std::string ControlText(HWND window, int id) {
  char16_t text[256] = {};
  GetWindowTextW(GetDlgItem(window, id), text, 256);
  return WideToUtf8(text);
}

class SetupWindowTest : public test::SharedXvfbTest<1280, 800> {
 protected:
  void SetUp() override {
    SharedXvfbTest::SetUp();
    if (HasFatalFailure()) return;
    ResetSetupOptions();
    ResetSetupWindowState();
    outputDir_ = fs::temp_directory_path() / ("brindle_setup_window_" + std::to_string(getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(outputDir_);
    WriteFileBytes(machine_.path() / "shell32" / "runas-policy", "approve\n");
    // The program in the payload records how it is started; as the service command it waits
    // for the test's word, which keeps the install busy.
    const fs::path program = payload_ / "Brindle.exe";
    WriteFileBytes(program, "#!/bin/sh\necho \"$*\" >> '" + starts_.string() +
                                "'\nif [ \"$1\" = --install-service ]; then\n" + "  while [ ! -e '" +
                                release_.string() + "' ]; do sleep 0.05; done\nfi\nexit 0\n");
    fs::permissions(program, fs::perms::owner_all);
    WriteFileBytes(payload_ / "brindle.com", "launcher");
    WriteFileBytes(payload_ / "Web" / "index.html", "<p>web</p>");
    SetupOptions& options = CurrentSetupOptions();
    options.uiLanguage = "en";
    options.payloadDir = u"C:\\Payload";
    options.installDir = u"C:\\Program Files\\Brindle";
    options.setupVersion = u"2.3.4";
  }
  void TearDown() override {
    WriteFileBytes(release_, "");
    if (ui_.joinable()) {
      if (window_ != nullptr && IsWindow(window_)) PostMessageW(window_, WM_CLOSE, 0, 0);
      ui_.join();
    }
    ResetSetupWindowState();
    ResetSetupOptions();
  }

  // The window on a UI thread of its own, as RunSetup shows it.
  void StartWindow() {
    ui_ = std::thread([this] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      exitCode_ = ShowSetupWindow(nullptr, SW_SHOW);
      CoUninitialize();
    });
    ASSERT_TRUE(test::WaitUntil([this] { return (window_ = FindWindowW(kSetupWindowClass, nullptr)) != nullptr; },
                                seconds(10)));
    ASSERT_TRUE(test::WaitUntil([this] { return IsWindowVisible(window_) != FALSE; }, seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  POINT CentreOf(int id) const {
    RECT rect{};
    GetWindowRect(GetDlgItem(window_, id), &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  }
  static void Xdotool(const std::string& arguments) { CommandOutput("xdotool " + arguments + " 2>&1"); }
  void Click(int id) {
    const POINT point = CentreOf(id);
    Xdotool("mousemove " + std::to_string(point.x) + " " + std::to_string(point.y) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // The window's picture as xwd grabs it, kept as <name>.xwd among the outputs.
  fs::path Grab(const std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const fs::path file = outputDir_ / (name + ".xwd");
    CommandOutput("xwd -silent -display " + server_->displayName() + " -id " +
                  std::to_string(reinterpret_cast<UINT_PTR>(window_)) + " -out '" + file.string() + "'");
    return file;
  }
  // "r,g,b" of one pixel of a grab, read by ImageMagick.
  static std::string PixelOf(const fs::path& grab, int x, int y) {
    std::string text =
        CommandOutput("convert 'xwd:" + grab.string() + "' -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                      std::to_string(y) + "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                      "}.g)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.b)]' info: 2>&1");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
  // Sends the window manager's close request (ICCCM WM_DELETE_WINDOW) to the window.
  void SendDeleteWindow() {
    Display* display = XOpenDisplay(server_->displayName().c_str());
    ASSERT_NE(display, nullptr);
    const auto target = static_cast<Window>(reinterpret_cast<UINT_PTR>(window_));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, target, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
  }
  std::vector<std::string> ProgramStarts() const {
    std::vector<std::string> lines;
    std::ifstream file(starts_);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  std::string Records() const { return ReadFileBytes(machine_.path() / "user32" / "records"); }
  void Answer(const std::string& question, const std::string& answer) {
    WriteFileBytes(machine_.path() / "user32" / "answers" / question, answer + "\n");
  }

  test::ScopedMachineRoot machine_;
  test::ScopedVariable fonts_{"FONTCONFIG_FILE", (test::SourceDir() / "tests/panel/support/fonts.conf").string()};
  test::ScopedVariable unelevated_ = test::ScopedAccountMark(platform::kElevatedVariable, false);
  fs::path payload_ = machine_.path() / "C" / "Payload";
  fs::path starts_ = machine_.path() / "program-starts";
  fs::path release_ = machine_.path() / "release-service";
  fs::path outputDir_;
  std::thread ui_;
  HWND window_ = nullptr;
  int exitCode_ = -1;
};

TEST_F(SetupWindowTest, InstallRunsTheElevatedCopyToDoneAndCannotBeClosedMeanwhile) {
  // The program runs in this session (the tray's mutex), so it is started again after the install.
  const HANDLE tray = CreateMutexW(nullptr, FALSE, u"Local\\Brindle.Tray");
  ASSERT_NE(tray, nullptr);
  StartWindow();
  ASSERT_NE(window_, nullptr);
  EXPECT_EQ(ControlText(window_, kSetupMainButton), "Install");
  fs::path grab = Grab("ready");
  EXPECT_EQ(PixelOf(grab, 4, 4), "250,250,252");  // the light background

  // Hovering the close button paints it red.
  const POINT close = CentreOf(kSetupCloseButton);
  RECT frame{};
  GetWindowRect(window_, &frame);
  Xdotool("mousemove " + std::to_string(close.x) + " " + std::to_string(close.y));
  grab = Grab("close-hovered");
  EXPECT_EQ(PixelOf(grab, close.x - frame.left - 10, close.y - frame.top - 10), "224,62,58");
  Xdotool("mousemove " + std::to_string(frame.left + 20) + " " + std::to_string(frame.top + 200));

  // A click flips the Remote Unlock choice, Space on the focused toggle flips it back, Tab moves
  // to the desktop shortcut toggle and Space sets it.
  Click(kSetupRemoteUnlockToggle);
  EXPECT_TRUE(test::WaitUntil([] { return !SetupWindow().remoteUnlockChoice; }, seconds(3)));
  Xdotool("key space");
  EXPECT_TRUE(test::WaitUntil([] { return SetupWindow().remoteUnlockChoice; }, seconds(3)));
  Xdotool("key Tab");
  Xdotool("key space");
  EXPECT_TRUE(test::WaitUntil([] { return SetupWindow().desktopShortcutChoice; }, seconds(3)));
  EXPECT_TRUE(SetupWindow().remoteUnlockChoice);

  // The folder picker: an occupied folder is refused with a warning, another one is taken with
  // "Brindle" added.
  WriteFileBytes(machine_.path() / "C" / "Busy" / "Brindle" / "mine.txt", "mine");
  Answer("file-dialog-path", "C:\\Busy\\Brindle");
  Click(kSetupChangeFolderButton);
  EXPECT_TRUE(test::WaitUntil([this] { return Records().find("MessageBoxW\t") != std::string::npos; }, seconds(3)));
  EXPECT_NE(Records().find("\tBrindle Setup\tSelected folder is not empty. Choose an empty folder or the existing "
                           "Brindle folder.\t" +
                           std::to_string(MB_ICONWARNING)),
            std::string::npos)
      << Records();
  EXPECT_EQ(CurrentSetupOptions().installDir, u"C:\\Program Files\\Brindle");
  Answer("file-dialog-path", "C:\\Tools");
  Click(kSetupChangeFolderButton);
  EXPECT_TRUE(test::WaitUntil([] { return CurrentSetupOptions().installDir == u"C:\\Tools\\Brindle"; }, seconds(3)));
  EXPECT_NE(Records().find("IFileOpenDialog.Show\t"), std::string::npos);

  // The language menu lists the nine languages with English checked; German is chosen, then
  // English again.
  Answer("menu-choice", "106");
  Click(kSetupLanguageButton);
  EXPECT_TRUE(test::WaitUntil(
      [this] { return ControlText(window_, kSetupMainButton) == WideToUtf8(LocalizedString("de", 63)); }, seconds(3)));
  EXPECT_NE(Records().find("+101:English|102:"), std::string::npos) << Records();
  // Right-aligned at the globe's right edge, 4 units below it.
  RECT globe{};
  GetWindowRect(GetDlgItem(window_, kSetupLanguageButton), &globe);
  EXPECT_NE(Records().find("TrackPopupMenu\t" + std::to_string(getpid()) + "\t" + platform::WindowText(window_) + "\t" +
                           std::to_string(globe.right) + "\t" + std::to_string(globe.bottom + 4) + "\t"),
            std::string::npos)
      << Records();
  EXPECT_NE(Records().find("|109:Português"), std::string::npos);
  Grab("ready-german");
  Answer("menu-choice", "101");
  Click(kSetupLanguageButton);
  EXPECT_TRUE(test::WaitUntil([this] { return ControlText(window_, kSetupMainButton) == "Install"; }, seconds(3)));

  // Install: busy until the elevated copy's service step is let go.
  Click(kSetupMainButton);
  ASSERT_TRUE(test::WaitUntil([] { return SetupWindow().state == SetupState::Busy; }, seconds(3)));
  ASSERT_TRUE(test::WaitUntil([this] { return !ProgramStarts().empty(); }, seconds(30)));
  EXPECT_EQ(ProgramStarts().front(), "--install-service");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, kSetupMainButton)));
  grab = Grab("busy");
  EXPECT_EQ(PixelOf(grab, 80, 186), "52,124,243");  // the accent bar over the track

  const struct {
    const char* what;
    std::function<void()> close;
  } closings[] = {
      {"Escape", [] { Xdotool("key Escape"); }},
      {"the close button", [this] { Click(kSetupCloseButton); }},
      {"a posted WM_CLOSE", [this] { PostMessageW(window_, WM_CLOSE, 0, 0); }},
      {"the window manager's WM_DELETE_WINDOW", [this] { SendDeleteWindow(); }},
  };
  for (const auto& closing : closings) {
    SCOPED_TRACE(closing.what);
    closing.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(IsWindow(window_));
    EXPECT_EQ(SetupWindow().state, SetupState::Busy);
  }

  WriteFileBytes(release_, "");
  ASSERT_TRUE(test::WaitUntil([] { return SetupWindow().state == SetupState::Done; }, seconds(30)));
  EXPECT_TRUE(test::WaitUntil([this] { return ControlText(window_, kSetupMainButton) == "Open Brindle"; }, seconds(3)));
  Grab("done");
  const fs::path target = machine_.path() / "C" / "Tools" / "Brindle";
  EXPECT_EQ(ReadFileBytes(target / "brindle.com"), "launcher");
  EXPECT_TRUE(fs::exists(machine_.path() / "C" / "Users" / "Public" / "Desktop" / "Brindle.lnk"));
  // The program that ran before is started again, once, quietly.
  EXPECT_TRUE(test::WaitUntil([this] { return ProgramStarts().size() == 2; }, seconds(5)));
  EXPECT_EQ(ProgramStarts().at(1), "--tray");

  // "Open Brindle" starts the program and closes the window.
  Click(kSetupMainButton);
  ui_.join();
  EXPECT_EQ(exitCode_, 0);
  EXPECT_TRUE(test::WaitUntil([this] { return ProgramStarts().size() == 3; }, seconds(5)));
  EXPECT_EQ(ProgramStarts().at(2), "");
  CloseHandle(tray);
}

TEST_F(SetupWindowTest, ARefusedApprovalReturnsToTheChoicesAndAFailureIsShown) {
  WriteFileBytes(machine_.path() / "shell32" / "runas-policy", "refuse\n");
  StartWindow();
  ASSERT_NE(window_, nullptr);
  Click(kSetupDesktopShortcutToggle);
  ASSERT_TRUE(test::WaitUntil([] { return SetupWindow().desktopShortcutChoice; }, seconds(3)));
  Click(kSetupMainButton);
  // Back to the first screen with the choices as they were.
  EXPECT_TRUE(test::WaitUntil([this] { return Records().find("\trunas\t") != std::string::npos; }, seconds(5)));
  EXPECT_TRUE(test::WaitUntil([] { return SetupWindow().state == SetupState::Ready; }, seconds(5)));
  EXPECT_TRUE(SetupWindow().desktopShortcutChoice);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(window_, kSetupRemoteUnlockToggle)));

  // An approved copy that fails: the failed screen, whose button closes the window.
  WriteFileBytes(machine_.path() / "shell32" / "runas-policy", "approve\n");
  fs::remove_all(payload_);
  Click(kSetupMainButton);
  ASSERT_TRUE(test::WaitUntil([] { return SetupWindow().state == SetupState::Failed; }, seconds(30)));
  EXPECT_EQ(SetupWindow().errorText, u"Setup operation failed (code 1).");
  EXPECT_TRUE(test::WaitUntil([this] { return ControlText(window_, kSetupMainButton) == "Close"; }, seconds(3)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window_, kSetupRemoteUnlockToggle)));
  Grab("failed");
  Click(kSetupMainButton);
  ui_.join();
  EXPECT_EQ(exitCode_, 0);
}

TEST_F(SetupWindowTest, AFreeSpotDragsTheWindowAndThePrivacyLinkOpensThePage) {
  // The desktop's URL opener, recording what it is asked to open.
  const fs::path opener = machine_.path() / "bin" / "xdg-open";
  WriteFileBytes(opener, "#!/bin/sh\necho \"$@\" >> '" + (machine_.path() / "opened").string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  test::ScopedVariable searchPath("PATH", opener.parent_path().string() + ":" + (path != nullptr ? path : ""));
  StartWindow();
  ASSERT_NE(window_, nullptr);
  RECT before{};
  GetWindowRect(window_, &before);
  // The title's row, away from every control.
  Xdotool("mousemove " + std::to_string(before.left + 200) + " " + std::to_string(before.top + 85) +
          " mousedown 1 mousemove " + std::to_string(before.left + 150) + " " + std::to_string(before.top + 45) +
          " mousemove " + std::to_string(before.left + 140) + " " + std::to_string(before.top + 35) + " mouseup 1");
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        RECT now{};
        GetWindowRect(window_, &now);
        return now.left == before.left - 60 && now.top == before.top - 50;
      },
      seconds(3)));
  Click(kSetupPrivacyLink);
  EXPECT_TRUE(test::WaitUntil([this] { return !ReadFileBytes(machine_.path() / "opened").empty(); }, seconds(5)));
  EXPECT_EQ(ReadFileBytes(machine_.path() / "opened"), "https://brindle.invalid/privacy\n");
}

TEST_F(SetupWindowTest, DarkAndHighContrastThemeTheWindow) {
  const DWORD light = 0;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                            u"AppsUseLightTheme", REG_DWORD, &light, sizeof light),
            ERROR_SUCCESS);
  StartWindow();
  ASSERT_NE(window_, nullptr);
  EXPECT_EQ(platform::DwmRecordedAttribute(window_, DWMWA_USE_IMMERSIVE_DARK_MODE), 1u);
  EXPECT_EQ(platform::DwmRecordedAttribute(window_, DWMWA_WINDOW_CORNER_PREFERENCE), DWMWCP_ROUND);
  EXPECT_EQ(PixelOf(Grab("dark"), 4, 4), "28,28,30");
  PostMessageW(window_, WM_CLOSE, 0, 0);
  ui_.join();

  // High contrast wins over the dark setting: the system's colours, no dark-mode attribute.
  WriteFileBytes(machine_.path() / "user32" / "appearance",
                 "high-contrast 1\ncolor 5 000000\ncolor 8 FFFFFF\ncolor 13 1AEBFF\n");
  ResetSetupWindowState();
  StartWindow();
  ASSERT_NE(window_, nullptr);
  EXPECT_EQ(platform::DwmRecordedAttribute(window_, DWMWA_USE_IMMERSIVE_DARK_MODE), 0u);
  const fs::path grab = Grab("high-contrast");
  EXPECT_EQ(PixelOf(grab, 4, 4), "0,0,0");
  EXPECT_EQ(PixelOf(grab, 0, 0), "255,255,255");
}

TEST_F(SetupWindowTest, EscapeClosesTheUninstallWindowWhenIdle) {
  CurrentSetupOptions().uninstall = true;
  StartWindow();
  ASSERT_NE(window_, nullptr);
  EXPECT_EQ(ControlText(window_, kSetupMainButton), "Uninstall");
  for (int id : {kSetupRemoteUnlockToggle, kSetupDesktopShortcutToggle, kSetupChangeFolderButton, kSetupPrivacyLink}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window_, id)));
  }
  Grab("uninstall-ready");
  Click(kSetupLanguageButton);  // focuses the window; no menu choice is scripted
  Xdotool("key Escape");
  ui_.join();
  EXPECT_EQ(exitCode_, 0);
}

TEST_F(SetupWindowTest, HighDpiAndLargeTextGrowTheWindowAndADpiChangeLaysItOutAgain) {
  ASSERT_EQ(std::system(("echo 'Xft.dpi: 144' | xrdb -display " + server_->displayName() + " -merge").c_str()), 0);
  const DWORD scale = 150;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Accessibility", u"TextScaleFactor", REG_DWORD,
                            &scale, sizeof scale),
            ERROR_SUCCESS);
  StartWindow();
  ASSERT_NE(window_, nullptr);
  RECT rect{};
  GetWindowRect(window_, &rect);
  EXPECT_EQ(rect.right - rect.left, 1080);
  EXPECT_EQ(rect.bottom - rect.top, 743);
  // Centred in the 1280 x 800 work area.
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.top, 28);
  RECT close{};
  GetWindowRect(GetDlgItem(window_, kSetupCloseButton), &close);
  EXPECT_EQ(close.right - close.left, 68);
  Grab("high-dpi");

  // Moved to a 96 DPI monitor: the suggested rectangle is taken and the controls follow.
  // Sent, as Windows sends it: the window is moved before its controls are laid out again, so
  // only the handler's return says that both are done.
  RECT suggested{10, 20, 10 + 720, 20 + 495};
  ASSERT_EQ(std::system(("echo 'Xft.dpi: 96' | xrdb -display " + server_->displayName() + " -merge").c_str()), 0);
  DWORD_PTR answer = 1;
  ASSERT_NE(SendMessageTimeoutW(window_, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested),
                                SMTO_NORMAL, 5000, &answer),
            0);
  EXPECT_EQ(answer, 0u);
  GetWindowRect(window_, &rect);
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right - rect.left, 720);
  // At 96 DPI and 150 %: 44 units are 66 pixels from the right edge, 30 units 45 pixels wide.
  GetWindowRect(GetDlgItem(window_, kSetupCloseButton), &close);
  EXPECT_EQ(close.left - 10, 720 - 66);
  EXPECT_EQ(close.right - close.left, 45);
  Grab("after-dpi-change");
}

}  // namespace
}  // namespace brindle
