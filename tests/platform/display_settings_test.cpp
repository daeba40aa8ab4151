// Display modes and devices over a real RandR server (Xorg with the dummy driver), with xrandr as
// the oracle of every change: the mode list and its rates, the documented DISP_CHANGE_* results,
// test-only and staged changes, the fault seam and the monitor's interface path.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/user32/display_settings_fault_seam.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"
#include "tests/support/xorg_dummy_server.h"

namespace {

using brindle::test::DummyMode;
using brindle::test::DummyModeName;

// The order matters: the enumeration test expects mode i of the display to be entry i here, and
// SetUp expects the first entry to be the current mode.
const std::vector<DummyMode> kModes = {{2560, 1440, 144}, {2560, 1440, 60}, {1920, 1080, 144}, {1920, 1080, 120},
                                       {1920, 1080, 60},  {1280, 720, 60},  {1280, 720, 50}};
// The n-th output of the server is \\.\DISPLAYn.
const std::u16string kDummy1 = u"\\\\.\\DISPLAY2";
// Numbers start at 1 and DUMMY0 takes the first, so DUMMY1 is DISPLAY2 and DUMMY2 is DISPLAY3.
const std::u16string kDummy2 = u"\\\\.\\DISPLAY3";

// dmFields names the members the call should read. The frequency bit is set even for a frequency
// of 0, which then means that no particular rate is asked for. Position and depth are left out, so
// they are not part of the request.
DEVMODEW Mode(DWORD width, DWORD height, DWORD frequency) {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  mode.dmPelsWidth = width;
  mode.dmPelsHeight = height;
  mode.dmDisplayFrequency = frequency;
  return mode;
}

// Starts a separate X server for every test and points DISPLAY at it, so a mode change in one test
// cannot reach another. Tests act through the Windows calls and check the outcome through the
// server object, which does not depend on the code under test.
class DisplaySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<brindle::test::XorgDummyServer>();
    ASSERT_TRUE(server_->started());
    // The display name comes from the running server, so the variable is set after the start has
    // been confirmed.
    display_ = std::make_unique<brindle::test::ScopedVariable>("DISPLAY", server_->displayName());
    ASSERT_TRUE(server_->ShowOutput("DUMMY1", kModes, true));
    // Several tests compare against this mode after a refused change, so it is checked before they
    // begin.
    ASSERT_EQ(server_->CurrentMode("DUMMY1"), "2560x1440_144");
  }
  // Disarms a failure that a test armed but did not use up, for instance because an assertion
  // ended it early. Otherwise the next test's first apply could fail.
  void TearDown() override { user32_seam::FailNextDisplayApply(DISP_CHANGE_SUCCESSFUL); }

  std::unique_ptr<brindle::test::XorgDummyServer> server_;
  // Declared after server_ and so destroyed before it: DISPLAY is restored while the server still
  // exists.
  std::unique_ptr<brindle::test::ScopedVariable> display_;
};

TEST_F(DisplaySettingsTest, ListsTheOutputsModesInOrderWithWholeHertzRates) {
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    SCOPED_TRACE(DummyModeName(kModes[i]));
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    // A zeroed structure is used for each index, so no value can be left over from the previous
    // mode.
    ASSERT_TRUE(EnumDisplaySettingsExW(kDummy1.c_str(), static_cast<DWORD>(i), &mode, 0));
    EXPECT_EQ(mode.dmPelsWidth, static_cast<DWORD>(kModes[i].width));
    EXPECT_EQ(mode.dmPelsHeight, static_cast<DWORD>(kModes[i].height));
    EXPECT_EQ(mode.dmDisplayFrequency, static_cast<DWORD>(kModes[i].refreshHz));
    EXPECT_EQ(mode.dmBitsPerPel, 32u);
    EXPECT_EQ(mode.dmDisplayOrientation, DMDO_DEFAULT);
    EXPECT_EQ(mode.dmDisplayFlags, 0u);
    EXPECT_EQ(mode.dmSize, sizeof mode);
  }
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  // With seven modes, index 7 is one past the last and ends the enumeration. An unknown display
  // and a null structure are refused in the same way.
  EXPECT_FALSE(EnumDisplaySettingsExW(kDummy1.c_str(), static_cast<DWORD>(kModes.size()), &mode, 0));
  EXPECT_FALSE(EnumDisplaySettingsExW(u"\\\\.\\DISPLAY9", 0, &mode, 0));
  EXPECT_FALSE(EnumDisplaySettingsExW(kDummy1.c_str(), 0, nullptr, 0));

  // The current settings also carry the position and the device name, which the listed modes are
  // not checked for.
  ASSERT_TRUE(EnumDisplaySettingsExW(kDummy1.c_str(), ENUM_CURRENT_SETTINGS, &mode, 0));
  EXPECT_EQ(mode.dmPelsWidth, 2560u);
  EXPECT_EQ(mode.dmPelsHeight, 1440u);
  EXPECT_EQ(mode.dmDisplayFrequency, 144u);
  EXPECT_EQ(mode.dmPosition.x, 0);
  EXPECT_EQ(std::u16string(mode.dmDeviceName), kDummy1);
}

TEST_F(DisplaySettingsTest, ChangesTheModeNowAndRefusesWhatNoModeOffers) {
  DEVMODEW wanted = Mode(1920, 1080, 120);
  EXPECT_EQ(ChangeDisplaySettingsExW(kDummy1.c_str(), &wanted, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(server_->CurrentMode("DUMMY1"), "2560x1440_144");  // a test changes nothing
  EXPECT_EQ(ChangeDisplaySettingsExW(kDummy1.c_str(), &wanted, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(server_->CurrentMode("DUMMY1"), "1920x1080_120");
  EXPECT_NE(server_->Xrandr("").find("current 1920 x 1080"), std::string::npos) << "the screen follows";

  // Each case has one thing wrong and is otherwise acceptable, so the result points to that one
  // cause.
  struct Case {
    const char* name;
    DEVMODEW mode;
    HWND window;
    DWORD flags;
    const char16_t* display;
    LONG result;
  };
  // 1920x1080 at 60 Hz is in the list, so the depth of 16 against the display's 32 is what makes
  // this a bad mode.
  DEVMODEW deep = Mode(1920, 1080, 60);
  deep.dmFields |= DM_BITSPERPEL;
  deep.dmBitsPerPel = 16;
  const Case cases[] = {
      {"no 75 Hz mode", Mode(1920, 1080, 75), nullptr, 0, kDummy1.c_str(), DISP_CHANGE_BADMODE},
      {"no such size", Mode(1366, 768, 60), nullptr, 0, kDummy1.c_str(), DISP_CHANGE_BADMODE},
      {"other depth", deep, nullptr, 0, kDummy1.c_str(), DISP_CHANGE_BADMODE},
      {"a window", Mode(1280, 720, 60), reinterpret_cast<HWND>(1), 0, kDummy1.c_str(), DISP_CHANGE_BADPARAM},
      {"no reset alone", Mode(1280, 720, 60), nullptr, CDS_NORESET, kDummy1.c_str(), DISP_CHANGE_BADFLAGS},
      {"unknown display", Mode(1280, 720, 60), nullptr, 0, u"\\\\.\\DISPLAY9", DISP_CHANGE_BADPARAM},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // The call takes a pointer to a changeable structure while the table is const, so a copy is
    // passed.
    DEVMODEW mode = item.mode;
    EXPECT_EQ(ChangeDisplaySettingsExW(item.display, &mode, item.window, item.flags, nullptr), item.result);
  }
  // The mode from before the table is still current, so none of the refused requests had an
  // effect.
  EXPECT_EQ(server_->CurrentMode("DUMMY1"), "1920x1080_120");

  // Without a rate the size keeps the current rate where it has it, else takes its highest.
  DEVMODEW sizeOnly = Mode(2560, 1440, 0);
  // The current rate is 120 Hz, but 2560x1440 is offered at 144 and 60, so the higher of these,
  // 144, is chosen.
  EXPECT_EQ(ChangeDisplaySettingsExW(kDummy1.c_str(), &sizeOnly, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(server_->CurrentMode("DUMMY1"), "2560x1440_144");
}

TEST_F(DisplaySettingsTest, TheSeamFailsTheNextApplyOnly) {
  user32_seam::FailNextDisplayApply(DISP_CHANGE_FAILED);
  DEVMODEW wanted = Mode(1280, 720, 60);
  // A test-only call does not reach the apply step, so it succeeds and leaves the failure armed
  // for the next line. That real change uses it up, and the same request then goes through.
  EXPECT_EQ(ChangeDisplaySettingsExW(kDummy1.c_str(), &wanted, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(ChangeDisplaySettingsExW(kDummy1.c_str(), &wanted, nullptr, 0, nullptr), DISP_CHANGE_FAILED);
  EXPECT_EQ(server_->CurrentMode("DUMMY1"), "2560x1440_144");
  EXPECT_EQ(ChangeDisplaySettingsExW(kDummy1.c_str(), &wanted, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(server_->CurrentMode("DUMMY1"), "1280x720_60");
}

// A refusal after the changed displays went dark (the seam's place) puts the old layout back: no
// monitor stays off, every one keeps its mode and place, and the screen keeps its size.
TEST_F(DisplaySettingsTest, ARefusedApplyPutsTheOldLayoutBack) {
  ASSERT_TRUE(server_->ShowOutput("DUMMY2", {{1920, 1080, 60}, {1280, 720, 60}}, false));
  // Taken as text before any change, so one comparison later covers size, place and order of the
  // monitors.
  const std::string before = server_->Xrandr("--listmonitors");
  // The first line of xrandr's output holds the screen size; the rest lists outputs and modes.
  const std::string screenBefore = server_->Xrandr("").substr(0, server_->Xrandr("").find('\n'));
  ASSERT_NE(before.find("DUMMY2"), std::string::npos) << before;

  struct Case {
    const char* name;
    bool staged;
  } cases[] = {{"one display now", false}, {"both displays staged", true}};
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // A failure serves a single apply, so it has to be armed again in each round.
    user32_seam::FailNextDisplayApply(DISP_CHANGE_FAILED);
    DEVMODEW smaller = Mode(1280, 720, 60);
    if (item.staged) {
      DEVMODEW other = Mode(1280, 720, 60);
      // With CDS_UPDATEREGISTRY and CDS_NORESET together the change is stored and reported as
      // successful, but not applied. CDS_NORESET alone is a flags error.
      ASSERT_EQ(ChangeDisplaySettingsExW(kDummy1.c_str(), &smaller, nullptr, CDS_UPDATEREGISTRY | CDS_NORESET, nullptr),
                DISP_CHANGE_SUCCESSFUL);
      ASSERT_EQ(ChangeDisplaySettingsExW(kDummy2.c_str(), &other, nullptr, CDS_UPDATEREGISTRY | CDS_NORESET, nullptr),
                DISP_CHANGE_SUCCESSFUL);
      // A call with neither display nor mode applies what was staged, so the armed failure strikes
      // here and has to undo both displays.
      EXPECT_EQ(ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr), DISP_CHANGE_FAILED);
    } else {
      EXPECT_EQ(ChangeDisplaySettingsExW(kDummy1.c_str(), &smaller, nullptr, 0, nullptr), DISP_CHANGE_FAILED);
    }
    // These checks also ensure that the second round starts from the same layout as the first.
    EXPECT_EQ(server_->CurrentMode("DUMMY1"), "2560x1440_144");
    EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60");
    EXPECT_EQ(server_->Xrandr("--listmonitors"), before);
    const std::string screen = server_->Xrandr("");
    EXPECT_EQ(screen.substr(0, screen.find('\n')), screenBefore);
  }
}

// The display device of an output, found by the output's name in its DeviceID.
std::optional<DISPLAY_DEVICEW> DeviceOf(const std::string& output) {
  // Widens the name character by character, which is enough for plain ASCII names such as DUMMY2.
  const std::u16string id = u"X11\\OUTPUT_" + std::u16string(output.begin(), output.end());
  // Walks the adapters from index 0 and stops at the first one refused, which marks the end of the
  // list.
  for (DWORD index = 0;; ++index) {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    if (!EnumDisplayDevicesW(nullptr, index, &device, 0)) return std::nullopt;
    if (std::u16string(device.DeviceID) == id) return device;
  }
}

TEST_F(DisplaySettingsTest, StagedChangesWaitForTheApplyingCall) {
  ASSERT_TRUE(server_->ShowOutput("DUMMY2", {{1920, 1080, 60}, {1280, 720, 60}}, false));
  auto device = DeviceOf("DUMMY2");
  ASSERT_TRUE(device);
  EXPECT_EQ(std::u16string(device->DeviceName), kDummy2);
  EXPECT_EQ(device->StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);

  // A position and a size that are named in dmFields but left at zero ask for the display to be
  // detached.
  DEVMODEW off{};
  off.dmSize = sizeof off;
  off.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
  EXPECT_EQ(ChangeDisplaySettingsExW(kDummy2.c_str(), &off, nullptr, CDS_UPDATEREGISTRY | CDS_NORESET, nullptr),
            DISP_CHANGE_SUCCESSFUL);
  // Staging alone leaves the output running; the call without a display below turns it off.
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60");
  EXPECT_EQ(ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
  // An output that is off has no current mode, which the server object reports as an empty string.
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "");

  // Off but with modes, it is still listed, under the same name, detached, without a current mode.
  device = DeviceOf("DUMMY2");
  ASSERT_TRUE(device);
  EXPECT_EQ(std::u16string(device->DeviceName), kDummy2);
  EXPECT_EQ(device->StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, 0u);
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  EXPECT_FALSE(EnumDisplaySettingsExW(device->DeviceName, ENUM_CURRENT_SETTINGS, &mode, 0));
  // Index 1 is the second mode given to ShowOutput, 1280x720, so the list stays readable while the
  // display is off.
  EXPECT_TRUE(EnumDisplaySettingsExW(device->DeviceName, 1, &mode, 0));
  EXPECT_EQ(mode.dmPelsWidth, 1280u);

  // Turned on again without a position, it goes to the right edge of the desktop.
  DEVMODEW on = Mode(1280, 720, 60);
  // Applied at once, without staging. DUMMY1 starts at 0 and is 2560 wide, so the right edge and
  // the new x position are both 2560.
  EXPECT_EQ(ChangeDisplaySettingsExW(device->DeviceName, &on, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
  // Outputs the dummy driver adds at run time always read "disconnected".
  EXPECT_NE(server_->Xrandr("").find("DUMMY2 disconnected 1280x720+2560+0"), std::string::npos)
      << server_->Xrandr("");
}

TEST_F(DisplaySettingsTest, DevicesNameTheirMonitorsInterfacePath) {
  // DUMMY0, off but with the driver's modes, comes first as a detached display; DUMMY2 and up
  // have no modes and are not listed.
  DISPLAY_DEVICEW device{};
  device.cb = sizeof device;
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &device, 0));
  EXPECT_EQ(std::u16string(device.DeviceName), u"\\\\.\\DISPLAY1");
  EXPECT_EQ(std::u16string(device.DeviceID), u"X11\\OUTPUT_DUMMY0");
  // Neither attached nor primary, yet listed and counted, which is why the display in use is
  // number 2.
  EXPECT_EQ(device.StateFlags, 0u);
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 1, &device, 0));
  EXPECT_EQ(std::u16string(device.DeviceName), kDummy1);
  EXPECT_EQ(std::u16string(device.DeviceString), u"X display adapter");
  EXPECT_EQ(device.StateFlags, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE);
  // The two displays with modes have indexes 0 and 1, so index 2 ends the list.
  EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 2, &device, 0));

  // Given a display's name, the call lists the monitors on it instead of the adapters, and the
  // flag asks for the interface path in DeviceID. The output's name fills both middle parts of
  // that path.
  ASSERT_TRUE(EnumDisplayDevicesW(kDummy1.c_str(), 0, &device, EDD_GET_DEVICE_INTERFACE_NAME));
  EXPECT_EQ(std::u16string(device.DeviceID), u"\\\\?\\DISPLAY#DUMMY1#DUMMY1#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}");
  EXPECT_FALSE(EnumDisplayDevicesW(kDummy1.c_str(), 1, &device, 0));
  // Index 0 has a monitor, as shown above, so the refusal comes from a cb of 8, too small for the
  // structure.
  device.cb = 8;
  EXPECT_FALSE(EnumDisplayDevicesW(kDummy1.c_str(), 0, &device, 0));
}

}  // namespace
