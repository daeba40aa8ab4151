// The setup window's rules without a window: where each control sits and what it shows by mode
// and state, the worker's results, closing, the folder choice, the window's size at a high DPI
// and text size, and the colours from the user's settings and high contrast.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "foundation/text.h"
#include "panel/drawing/drawing_resources.h"
#include "platform/base/machine_model.h"
#include "platform/windows.h"
#include "setup/window/install_folder_choice.h"
#include "setup/window/setup_layout.h"
#include "setup/window/setup_theme.h"
#include "setup/window/setup_window_state.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

// Checks the setup window's decisions as plain function calls, with no window open. Layout tests
// compare PlaceSetupControls and SetupWindowSize with pixel tables, result tests feed a worker's
// outcome to a local SetupWindowState, and theme tests write settings and load the colours again.
// DPI and text scale live outside the fixture, so the scale tests share them and must put them
// back. The theme tests instead keep their settings in a machine root of their own.
class SetupScaleTest : public ::testing::Test {
 protected:
  // ControlsByModeAndState sets no scale itself and relies on 96 DPI and 100 %, whichever test ran
  // before it.
  void TearDown() override {
    SetDpi(96);
    SetTextScale(100);
  }
};

// One row of the layout table, in client pixels; a textId of 0 stands for a control without a
// text.
struct Expected {
  int id;
  RECT rect;
  int textId;
  bool visible;
  bool enabled;
};

TEST_F(SetupScaleTest, ControlsByModeAndState) {
  // A 480 x 330 client at 96 DPI and 100 %: the table's own numbers.
  struct Case {
    const char* what;
    bool uninstall;
    SetupState state;
    bool choices;  // toggles and the folder button
    // The privacy link depends on the mode alone: shown in each install state, hidden in each
    // uninstall state.
    bool privacy;
    // String ids: 63 is "Install", 66 "Open Brindle", 69 "Uninstall" and 72 "Close". A failure in
    // either mode and a finished uninstall both end on "Close".
    int mainText;
    // Busy is the one state that disables the main button. The other controls stay enabled even
    // while hidden, so visibility and enabling must be read separately.
    bool mainEnabled;
  } cases[] = {
      {"install, ready", false, SetupState::Ready, true, true, 63, true},
      {"install, busy", false, SetupState::Busy, false, true, 63, false},
      {"install, done", false, SetupState::Done, false, true, 66, true},
      {"install, failed", false, SetupState::Failed, false, true, 72, true},
      {"uninstall, ready", true, SetupState::Ready, false, false, 69, true},
      {"uninstall, busy", true, SetupState::Busy, false, false, 69, false},
      {"uninstall, done", true, SetupState::Done, false, false, 72, true},
      {"uninstall, failed", true, SetupState::Failed, false, false, 72, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Listed in the order PlaceSetupControls returns, since the rows are matched by index. The
    // close and main buttons hang on the right edge: 480 - 44 = 436 and 480 - 172 = 308. The main
    // button's top also counts from the bottom: 330 - 64 = 266.
    const Expected expected[] = {
        {kSetupCloseButton, {436, 14, 466, 44}, 0, true, true},
        {kSetupLanguageButton, {400, 14, 430, 44}, 0, true, true},
        {kSetupRemoteUnlockToggle, {48, 118, 432, 146}, 59, c.choices, true},
        {kSetupDesktopShortcutToggle, {48, 154, 432, 182}, 60, c.choices, true},
        {kSetupChangeFolderButton, {364, 206, 432, 228}, 61, c.choices, true},
        {kSetupPrivacyLink, {28, 272, 156, 300}, 62, c.privacy, true},
        {kSetupMainButton, {308, 266, 452, 304}, c.mainText, true, c.mainEnabled},
    };
    const auto placements = PlaceSetupControls(480, 330, c.uninstall, c.state);
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(expected[i].id);
      const SetupControlPlacement& got = placements[i];
      EXPECT_EQ(got.id, expected[i].id);
      EXPECT_EQ(got.rect.left, expected[i].rect.left);
      EXPECT_EQ(got.rect.top, expected[i].rect.top);
      EXPECT_EQ(got.rect.right, expected[i].rect.right);
      EXPECT_EQ(got.rect.bottom, expected[i].rect.bottom);
      EXPECT_EQ(got.textId, expected[i].textId);
      EXPECT_EQ(got.visible, expected[i].visible);
      EXPECT_EQ(got.enabled, expected[i].enabled);
    }
  }
}

TEST_F(SetupScaleTest, HighDpiAndLargeTextScaleTheWindowAndItsControls) {
  // The two scales multiply: 144/96 x 150/100 = 2.25.
  SetDpi(144);
  SetTextScale(150);
  const SetupWindowExtent size = SetupWindowSize();
  // 480 x 2.25 = 1080 exactly; 330 x 2.25 = 742.5 rounds up to 743.
  EXPECT_EQ(size.width, 1080);
  EXPECT_EQ(size.height, 743);
  const auto placements = PlaceSetupControls(size.width, size.height, false, SetupState::Ready);
  // The close button: W - 44 units, 14 units down, 30 units square; the main button from the
  // bottom right.
  EXPECT_EQ(placements[0].rect.left, 1080 - 99);
  // 14 x 2.25 = 31.5, rounded up.
  EXPECT_EQ(placements[0].rect.top, 32);
  // 30 x 2.25 = 67.5, rounded up.
  EXPECT_EQ(placements[0].rect.right - placements[0].rect.left, 68);
  // Index 6 is the main button: 172 x 2.25 = 387 from the right and 64 x 2.25 = 144 from the
  // bottom.
  EXPECT_EQ(placements[6].rect.left, 1080 - 387);
  EXPECT_EQ(placements[6].rect.top, 743 - 144);
}

TEST(SetupResultTest, WorkerResultsMoveTheWindow) {
  // This exact text marks a refused approval: the window goes back to Ready and shows no error.
  const std::u16string cancelled = u"CANCELLED";
  const std::u16string failure = u"Setup operation failed (code 3).";
  // An empty text and a null pointer are different inputs with the same outcome, the general
  // message.
  const std::u16string empty;
  struct Case {
    const char* what;
    bool uninstall;
    bool ok;
    const std::u16string* text;
    bool wasRunning;
    bool restarted;
    bool programInstalled;
    SetupState state;
    std::u16string errorText;
    // The expected return value: whether the caller should start the program again. It takes a
    // successful install, a program that ran before, no restart so far and an installed program to
    // start; the rows after the second each break one of these conditions.
    bool restart;
  } cases[] = {
      {"install done", false, true, nullptr, false, false, true, SetupState::Done, u"", false},
      {"install done, the program ran", false, true, nullptr, true, false, true, SetupState::Done, u"", true},
      {"already started again", false, true, nullptr, true, true, true, SetupState::Done, u"", false},
      {"no program to start", false, true, nullptr, true, false, false, SetupState::Done, u"", false},
      {"uninstall done", true, true, nullptr, true, false, true, SetupState::Done, u"", false},
      {"approval refused", false, false, &cancelled, false, false, true, SetupState::Ready, u"", false},
      {"failed with a text", false, false, &failure, false, false, true, SetupState::Failed, failure, false},
      {"failed without a text", true, false, nullptr, false, false, true, SetupState::Failed, u"Operation failed.",
       false},
      {"failed with an empty text", false, false, &empty, false, false, true, SetupState::Failed, u"Operation failed.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupWindowState window;
    window.state = SetupState::Busy;
    // The two choices get different values, so a result that reset both alike would be caught.
    window.remoteUnlockChoice = false;
    window.desktopShortcutChoice = true;
    window.appWasRunning = c.wasRunning;
    window.appRestarted = c.restarted;
    EXPECT_EQ(ApplySetupResult(window, c.uninstall, c.ok, c.text, c.programInstalled), c.restart);
    EXPECT_EQ(window.state, c.state);
    EXPECT_EQ(window.errorText, c.errorText);
    // A true return also sets appRestarted, so the same result applied again would return false,
    // as in the "already started again" row.
    EXPECT_EQ(window.appRestarted, c.restarted || c.restart);
    // The user's choices survive every outcome (a refused prompt returns to them).
    EXPECT_FALSE(window.remoteUnlockChoice);
    EXPECT_TRUE(window.desktopShortcutChoice);
  }
}

// Done and Failed must allow closing as Ready does; only a running worker holds the window.
TEST(SetupResultTest, OnlyABusyWindowStaysOpen) {
  EXPECT_TRUE(MayCloseSetupWindow(SetupState::Ready));
  EXPECT_FALSE(MayCloseSetupWindow(SetupState::Busy));
  EXPECT_TRUE(MayCloseSetupWindow(SetupState::Done));
  EXPECT_TRUE(MayCloseSetupWindow(SetupState::Failed));
}

// The last folder name is compared whole and without regard to case. A match is returned
// unchanged, even with its trailing backslash, while "Brindle2" is no match and gets a subfolder.
// A drive root already ends in a backslash, so none is added: "D:\" gives "D:\Brindle".
TEST(InstallFolderChoiceTest, TheProgramGetsAFolderOfItsOwn) {
  const struct {
    const char16_t* chosen;
    const char16_t* folder;
  } cases[] = {
      {u"D:\\Tools", u"D:\\Tools\\Brindle"},
      {u"D:\\Tools\\brindle", u"D:\\Tools\\brindle"},
      {u"D:\\Tools\\BRINDLE\\", u"D:\\Tools\\BRINDLE\\"},
      {u"D:\\Tools\\Brindle2", u"D:\\Tools\\Brindle2\\Brindle"},
      {u"D:\\", u"D:\\Brindle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.chosen));
    EXPECT_EQ(InstallFolderFromChoice(c.chosen), c.folder);
  }
}

class SetupThemeTest : public ::testing::Test {
 protected:
  // The value is 0 for dark and 1 for light. A failed assertion leaves only this helper, and the
  // calling test goes on.
  void SetLightTheme(DWORD value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                              u"AppsUseLightTheme", REG_DWORD, &value, sizeof value),
              ERROR_SUCCESS);
  }
  test::ScopedMachineRoot machine_;
};

TEST_F(SetupThemeTest, LightWithoutASettingDarkWhenTheUserAsks) {
  // No value has been written yet, and that counts as light.
  SetupTheme light = LoadSetupTheme();
  EXPECT_FALSE(light.dark);
  EXPECT_FALSE(light.highContrast);
  EXPECT_EQ(light[SetupColour::Background], RGB(0xFA, 0xFA, 0xFC));
  EXPECT_EQ(light[SetupColour::Accent], RGB(0x34, 0x7C, 0xF3));
  EXPECT_EQ(light[SetupColour::Warning], RGB(0xD6, 0x76, 0x18));
  SetLightTheme(0);
  // A loaded theme is a copy of the settings at that moment, so each change needs a new load.
  const SetupTheme dark = LoadSetupTheme();
  EXPECT_TRUE(dark.dark);
  const struct {
    SetupColour role;
    COLORREF colour;
  } darkColours[] = {
      {SetupColour::Background, RGB(0x1C, 0x1C, 0x1E)},    {SetupColour::Surface, RGB(0x26, 0x26, 0x29)},
      {SetupColour::Text, RGB(0xF2, 0xF2, 0xF5)},          {SetupColour::SecondaryText, RGB(0x9A, 0x9A, 0xA2)},
      {SetupColour::Border, RGB(0x38, 0x38, 0x3C)},        {SetupColour::Accent, RGB(0x42, 0x8A, 0xFF)},
      {SetupColour::OnAccent, RGB(0xFF, 0xFF, 0xFF)},      {SetupColour::AccentTint, RGB(0x26, 0x32, 0x46)},
      {SetupColour::SubtleSurface, RGB(0x32, 0x32, 0x37)}, {SetupColour::Success, RGB(0x44, 0xD6, 0x6A)},
      {SetupColour::Warning, RGB(0xF5, 0xA6, 0x3E)},
  };
  for (const auto& c : darkColours) {
    SCOPED_TRACE(static_cast<int>(c.role));
    EXPECT_EQ(dark[c.role], c.colour);
  }
  // Dark must follow the value, not its mere presence.
  SetLightTheme(1);
  EXPECT_FALSE(LoadSetupTheme().dark);
}

TEST_F(SetupThemeTest, HighContrastTakesTheSystemColoursEvenOverDark) {
  // The dark setting is on before high contrast is added, so both ask for their colours and the
  // result shows which wins.
  SetLightTheme(0);
  std::ofstream(platform::MachineFolder("user32") + "/appearance")
      << "high-contrast 1\ncolor 5 000000\ncolor 8 FFFFFF\ncolor 13 1AEBFF\n";
  const SetupTheme theme = LoadSetupTheme();
  EXPECT_TRUE(theme.highContrast);
  EXPECT_FALSE(theme.dark);
  const COLORREF window = RGB(0, 0, 0), text = RGB(0xFF, 0xFF, 0xFF), highlight = RGB(0x1A, 0xEB, 0xFF);
  // Indexed by palette slot. Backgrounds take the window colour, texts and borders the window text
  // colour, and the accent the highlight. A slot added without an entry here would be expected as
  // 0, which is black.
  const COLORREF expected[kSetupColourCount] = {window, window, text, text, text, highlight, RGB(0xFF, 0xFF, 0xFF),
                                                window, window, text, text};
  for (int i = 0; i < kSetupColourCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(theme.palette[i], expected[i]);
  }
}

}  // namespace
}  // namespace brindle
