// The virtual display's control against a stand-in of its driver on Xorg with the dummy driver,
// xrandr the oracle: the settings file (golden text, xmllint), the clamps, the pipe message, the
// display appearing at the right edge or extended out of a mirror, removal, the physical
// monitor's mode kept on every path, and the settings file never written through a planted link.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "capture/displays/display_json.h"
#include "capture/virtual_display/vdd_pipe.h"
#include "capture/virtual_display/vdd_settings_xml.h"
#include "capture/virtual_display/virtual_display_control.h"
#include "capture/virtual_display/virtual_display_devices.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"
#include "tests/support/virtual_display_driver_standin.h"
#include "tests/support/xorg_dummy_server.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using test::VirtualDisplayBehaviour;

// Binary mode hands over the bytes as they are on disk, so a changed line ending fails the golden
// comparison. A file that cannot be opened gives an empty string, which no golden text equals.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One entry of the resolution list, with the writer's indentation and its closing newline. Entries
// can therefore be strung together, and an empty string stands for no entry at all.
std::string Line(int width, int height, int refresh) {
  return "    <resolution><width>" + std::to_string(width) + "</width><height>" + std::to_string(height) +
         "</height><refresh_rate>" + std::to_string(refresh) + "</refresh_rate></resolution>\n";
}

// The whole expected file. `requested` comes before the nine fixed sizes and is not merged with
// them: asking for 1920 x 1080 at 60 lists that line twice, first as the request and again in its
// fixed place.
std::string Golden(int count, const std::string& requested) {
  return "<?xml version='1.0' encoding='utf-8'?>\n<vdd_settings>\n  <monitors>\n    <count>" + std::to_string(count) +
         "</count>\n  </monitors>\n  <gpu>\n    <friendlyname>default</friendlyname>\n  </gpu>\n  <global>\n"
         "    <g_refresh_rate>60</g_refresh_rate>\n    <g_refresh_rate>90</g_refresh_rate>\n"
         "    <g_refresh_rate>120</g_refresh_rate>\n  </global>\n  <resolutions>\n" +
         requested + Line(1280, 720, 60) + Line(1600, 900, 60) + Line(1920, 1080, 60) + Line(1920, 1200, 60) +
         Line(2560, 1440, 60) + Line(2560, 1600, 60) + Line(3000, 2000, 60) + Line(3440, 1440, 60) +
         Line(3840, 2160, 60) +
         "  </resolutions>\n  <logging>\n    <SendLogsThroughPipe>true</SendLogsThroughPipe>\n"
         "    <logging>false</logging>\n    <debuglogging>false</debuglogging>\n  </logging>\n  <colour>\n"
         "    <SDR10bit>false</SDR10bit>\n    <HDRPlus>false</HDRPlus>\n    <ColourFormat>RGB</ColourFormat>\n"
         "  </colour>\n  <cursor>\n    <HardwareCursor>true</HardwareCursor>\n    <CursorMaxX>128</CursorMaxX>\n"
         "    <CursorMaxY>128</CursorMaxY>\n    <AlphaCursorSupport>true</AlphaCursorSupport>\n  </cursor>\n"
         "  <iddcx>\n    <D3D12SwapChain>true</D3D12SwapChain>\n    <VirtualI2c>false</VirtualI2c>\n"
         "    <StaticDesktopReencodeFrameCount>0</StaticDesktopReencodeFrameCount>\n  </iddcx>\n</vdd_settings>\n";
}

// Folder() is where C:\VirtualDisplayDriver lies under the machine root of the test. GoogleTest
// builds a new fixture object for each test, so each starts with its own `machine_`.
class VddFileTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return machine_.path() / "C" / "VirtualDisplayDriver"; }
  test::ScopedMachineRoot machine_;
};

TEST_F(VddFileTest, GoldenFilesWithTheirClampsPassXmllint) {
  struct Case {
    const char* name;
    int count, width, height, refresh;
    std::string expected;
  };
  // The cases sit on both sides of each limit. A refresh from 24 to 480 is kept, and 0, 23 and 481
  // become 60. The count is held to 0 to 4, so 9 gives 4 and -1 gives 0. A size of 600 x 400 is
  // not raised to the minimum here: its line is left out and only the fixed sizes remain.
  const Case cases[] = {
      {"2560 x 1600 at refresh 0", 1, 2560, 1600, 0, Golden(1, Line(2560, 1600, 60))},
      {"refresh 23", 1, 1920, 1080, 23, Golden(1, Line(1920, 1080, 60))},
      {"refresh 24", 1, 1920, 1080, 24, Golden(1, Line(1920, 1080, 24))},
      {"refresh 480", 1, 1920, 1080, 480, Golden(1, Line(1920, 1080, 480))},
      {"refresh 481", 1, 1920, 1080, 481, Golden(1, Line(1920, 1080, 60))},
      {"installer count 0", 0, 1920, 1080, 60, Golden(0, Line(1920, 1080, 60))},
      {"count above 4", 9, 640, 480, 60, Golden(4, Line(640, 480, 60))},
      {"count below 0", -1, 640, 480, 60, Golden(0, Line(640, 480, 60))},
      {"too small to list", 1, 600, 400, 60, Golden(1, "")},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    std::string error;
    // Each case writes over the file of the one before. A failed write has to end the test, or the
    // comparison would read the previous case's text.
    ASSERT_TRUE(WriteVddSettingsXml(item.count, item.width, item.height, &error, item.refresh)) << error;
    const fs::path file = Folder() / "vdd_settings.xml";
    EXPECT_EQ(ReadText(file), item.expected);
    // With --noout xmllint does not print the parsed document, so a well-formed file gives no
    // output.
    EXPECT_EQ(CommandOutput("xmllint --noout '" + file.string() + "'"), "");
  }
  // Nothing but the file is left in the folder.
  int entries = 0;
  // All the cases wrote to one name, so the count must be 1. A temporary file left beside it would
  // make it 2.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Folder())) ++entries;
  EXPECT_EQ(entries, 1);
}

// Links are planted at both names a write could open, the settings file and its .tmp neighbour.
// Each victim has its own text, so a write through either link shows up as a changed victim.
TEST_F(VddFileTest, PlantedLinksLeaveTheirVictimsUntouched) {
  const fs::path victims = machine_.path() / "victims";
  fs::create_directories(victims / "folder");
  std::ofstream(victims / "file") << "victim file";
  std::ofstream(victims / "temporary") << "victim temporary";
  fs::create_directories(Folder());
  fs::create_symlink(victims / "file", Folder() / "vdd_settings.xml");
  fs::create_symlink(victims / "temporary", Folder() / "vdd_settings.xml.tmp");
  std::string error;
  ASSERT_TRUE(WriteVddSettingsXml(1, 1920, 1080, &error, 60)) << error;
  EXPECT_EQ(ReadText(victims / "file"), "victim file");
  EXPECT_EQ(ReadText(victims / "temporary"), "victim temporary");
  // is_symlink looks at the directory entry without following it. Reading the text alone would not
  // do, because a read through a link that was still there would succeed as well.
  EXPECT_FALSE(fs::is_symlink(Folder() / "vdd_settings.xml")) << "the link itself was replaced";
  EXPECT_EQ(ReadText(Folder() / "vdd_settings.xml"), Golden(1, Line(1920, 1080, 60)));

  // A folder that is a link is refused with the write's message.
  fs::remove_all(Folder());
  // The folder is removed first, since a link cannot be created under a name that is taken. This
  // time the link is one level higher: the file name itself is harmless, but its parent leads into
  // the victims' folder.
  fs::create_directory_symlink(victims / "folder", Folder());
  EXPECT_FALSE(WriteVddSettingsXml(1, 1920, 1080, &error, 60));
  // The message names the Windows path, not the place under the machine root where the test keeps
  // the file.
  EXPECT_EQ(error, "Cannot write C:\\VirtualDisplayDriver\\vdd_settings.xml (permission denied)");
  EXPECT_TRUE(fs::is_empty(victims / "folder"));
}

TEST(VirtualDisplaySizeTest, RequestsAreClampedAndEven) {
  struct Case {
    int width, height;
    bool hiDPI;
    int expectedWidth, expectedHeight;
  };
  // With hiDPI the size is doubled before it is limited: 1000 x 700 gives 2000 x 1400, while 3000
  // x 1600 would be 6000 x 3200 and ends at 5120 x 2880. Odd values go down to the even one below,
  // 1921 to 1920 and 1081 to 1080. Anything under 640 x 480, zero included, is raised to it.
  const Case cases[] = {{1000, 700, true, 2000, 1400}, {3000, 1600, true, 5120, 2880}, {641, 481, false, 640, 480},
                        {600, 400, false, 640, 480},   {1921, 1081, false, 1920, 1080}, {9000, 9000, false, 5120, 2880},
                        {0, 0, false, 640, 480}};
  for (const Case& item : cases) {
    SCOPED_TRACE(std::to_string(item.width) + "x" + std::to_string(item.height));
    EXPECT_EQ(ClampVirtualWidth(item.width, item.hiDPI), item.expectedWidth);
    EXPECT_EQ(ClampVirtualHeight(item.height, item.hiDPI), item.expectedHeight);
  }
}

// A physical monitor (DUMMY2, the server's third output) alone on the desktop, and the driver's
// stand-in behind DUMMY1.
class VirtualDisplayTest : public ::testing::Test {
 protected:
  // The order matters: the display name exists only once the server has started, and DISPLAY has
  // to name it before the code under test looks for a desktop. A failed ASSERT here keeps the test
  // body from running. The second mode, 1280 x 720, is the one a test later has the driver switch
  // DUMMY2 to.
  void SetUp() override {
    server_ = std::make_unique<test::XorgDummyServer>();
    ASSERT_TRUE(server_->started());
    display_ = std::make_unique<test::ScopedVariable>("DISPLAY", server_->displayName());
    ASSERT_TRUE(server_->ShowOutput("DUMMY2", {{1920, 1080, 60}, {1280, 720, 60}}, true));
  }
  // Kept out of SetUp so that each test picks the driver's behaviour, and so that one test can run
  // with no driver at all.
  void StartDriver(test::VirtualDisplayDriverOptions options) {
    driver_ = std::make_unique<test::VirtualDisplayDriverStandIn>(*server_, std::move(options));
  }
  std::string Monitor(const std::string& output) const { return server_->ListedMonitor(output); }

  test::ScopedMachineRoot machine_;
  std::unique_ptr<test::XorgDummyServer> server_;
  std::unique_ptr<test::ScopedVariable> display_;
  std::unique_ptr<test::VirtualDisplayDriverStandIn> driver_;
};

// StartDriver is not called here. With no device, setting a mode fails with its message, but
// removal succeeds because the wanted state is already there. Adding the device alone changes the
// answer to "installed" and still gives no display to find.
TEST_F(VirtualDisplayTest, TheDriverIsFoundByItsDeviceOnly) {
  EXPECT_FALSE(IsVirtualDisplayDriverInstalled());
  std::string error;
  EXPECT_FALSE(SetVirtualDisplayMode(1920, 1080, false, &error));
  EXPECT_EQ(error, "Virtual Display Driver is not installed.");
  EXPECT_TRUE(RemoveVirtualDisplays(&error)) << "nothing to remove";
  test::InstallVirtualDisplayDevice();
  EXPECT_TRUE(IsVirtualDisplayDriverInstalled());
  EXPECT_FALSE(IsVirtualDisplayDevice(u"\\\\.\\DISPLAY3")) << "the physical monitor";
  EXPECT_EQ(FindVirtualDisplayDevice(false), u"") << "no modes yet: no display device";
}

TEST_F(VirtualDisplayTest, AReloadShowsTheDisplayAtTheRightEdgeAndOneMessageOf28Bytes) {
  StartDriver({});
  std::string error;
  ASSERT_TRUE(SetVirtualDisplayMode(1000, 700, false, &error)) << error;
  // Monitor() gives name, size and position. The x of 1920 is the width of DUMMY2, so the new
  // display starts exactly where the physical one ends. 1000 x 700 is not among the fixed sizes,
  // which is why this first call needs a reload.
  EXPECT_EQ(Monitor("DUMMY1"), "DUMMY1 1000x700+1920+0");
  EXPECT_EQ(Monitor("DUMMY2"), "DUMMY2 1920x1080+0+0");
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60");
  EXPECT_TRUE(IsVirtualDisplayDevice(u"\\\\.\\DISPLAY2"));
  EXPECT_EQ(FindVirtualDisplayDevice(true), u"\\\\.\\DISPLAY2");
  // Only the id and the GDI name are filled in, so the virtual display has to be recognised from
  // those. The defaults given to the readers below are the opposite of what is expected, so a
  // missing member fails too.
  DisplayInfo shown;
  shown.id = "DISPLAY2";
  shown.gdiName = u"\\\\.\\DISPLAY2";
  JsonValue json = MakeJsonObject();
  WriteDisplayJson(json, shown);
  EXPECT_EQ(ReadJsonStringMember(json, "name", ""), "Virtual Display");
  EXPECT_TRUE(ReadJsonBoolMember(json, "isVirtual", false));
  EXPECT_FALSE(ReadJsonBoolMember(json, "canRestore", true));

  const auto messages = driver_->Messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::u16string reload = u"RELOAD_DRIVER";
  // RELOAD_DRIVER has 13 characters; with the NUL that makes 14 units of 2 bytes, 28 in all. The
  // size is asserted first so that memcmp stays inside the message.
  ASSERT_EQ(messages[0].size(), 28u);
  EXPECT_EQ(std::memcmp(messages[0].data(), reload.c_str(), 28), 0) << "UTF-16LE with its NUL";

  // Another size the driver already lists is set without a reload.
  ASSERT_TRUE(SetVirtualDisplayMode(1280, 720, false, &error)) << error;
  EXPECT_EQ(Monitor("DUMMY1"), "DUMMY1 1280x720+1920+0");
  // The counter runs from the start of the driver, so 1 means the second call added none.
  EXPECT_EQ(driver_->Reloads(), 1);
}

TEST_F(VirtualDisplayTest, AMirroredDisplayIsExtendedFirst) {
  StartDriver({.behaviour = VirtualDisplayBehaviour::kMirror});
  std::string error;
  ASSERT_TRUE(SetVirtualDisplayMode(1920, 1080, false, &error)) << error;
  // In a mirror both outputs would start at +0+0. The offset of 1920 shows that the desktop was
  // extended, and DUMMY2 must not have moved for it.
  EXPECT_EQ(Monitor("DUMMY1"), "DUMMY1 1920x1080+1920+0");
  EXPECT_EQ(Monitor("DUMMY2"), "DUMMY2 1920x1080+0+0");
}

TEST_F(VirtualDisplayTest, ADetachedDisplayIsAttachedAtTheRightEdge) {
  StartDriver({.behaviour = VirtualDisplayBehaviour::kDetached});
  std::string error;
  ASSERT_TRUE(SetVirtualDisplayMode(1920, 1080, false, &error)) << error;
  EXPECT_EQ(Monitor("DUMMY1"), "DUMMY1 1920x1080+1920+0");
}

TEST_F(VirtualDisplayTest, PhysicalModesAreTheSameBeforeAndAfterEveryPath) {
  // This driver also switches the physical monitor to 1280 x 720 when it reloads, so the check
  // below fails unless the control remembers the old mode and sets it again.
  StartDriver({.disturbOutput = "DUMMY2", .disturbMode = "1280x720_60"});
  std::string error;
  ASSERT_TRUE(SetVirtualDisplayMode(1920, 1080, false, &error)) << error;
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60") << "put back after the reload changed it";

  // Removal detaches the display and puts the physical mode back too.
  ASSERT_TRUE(server_->Xrandr("--output DUMMY2 --mode 1920x1080_60").empty());
  // After removal DUMMY1 has no entry among the monitors, yet its device can still be found with
  // `false`, which also covers displays that are off.
  ASSERT_TRUE(RemoveVirtualDisplays(&error)) << error;
  EXPECT_EQ(Monitor("DUMMY1"), "");
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60");
  EXPECT_EQ(FindVirtualDisplayDevice(false), u"\\\\.\\DISPLAY2") << "off, its modes kept";
}

TEST_F(VirtualDisplayTest, TheOnlyActiveDisplayIsNeverRemoved) {
  StartDriver({});
  std::string error;
  ASSERT_TRUE(SetVirtualDisplayMode(1920, 1080, false, &error)) << error;
  ASSERT_TRUE(server_->Xrandr("--output DUMMY2 --off").empty());
  // The full xrandr output is kept, so the refused removal is shown to change nothing in the
  // layout, not just to leave DUMMY1 lit.
  const std::string before = server_->Xrandr("");
  EXPECT_FALSE(RemoveVirtualDisplays(&error));
  EXPECT_EQ(error, "Cannot remove the only active display.");
  EXPECT_EQ(server_->Xrandr(""), before);
  EXPECT_NE(Monitor("DUMMY1"), "");
}

// The two long waits: each ends with its message once the one deadline of the wait has passed.
TEST_F(VirtualDisplayTest, ADriverThatIsNotRunningEndsAfterTheWait) {
  StartDriver({.running = false});
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  EXPECT_FALSE(SetVirtualDisplayMode(1920, 1080, false, &error));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(error, "Virtual display did not appear after reloading driver.");
  EXPECT_GE(elapsed, std::chrono::milliseconds(10000));
  EXPECT_LT(elapsed, std::chrono::milliseconds(11500)) << "the pipe's three attempts, then 10 s";
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60");
}

TEST_F(VirtualDisplayTest, ADriverThatRefusesToAttachFailsWithinTheDeadline) {
  StartDriver({.behaviour = VirtualDisplayBehaviour::kRefuse});
  std::string error;
  EXPECT_FALSE(SetVirtualDisplayMode(1920, 1080, false, &error));
  // Taken before any check, so that the time spent on checks is not counted.
  const auto end = std::chrono::steady_clock::now();
  EXPECT_EQ(error, "Failed to apply display mode after reloading virtual display driver.");
  // The deadline runs from the reload; the attach attempt and the settings file before it take
  // their own time, longer on a busy machine.
  ASSERT_EQ(driver_->Reloads(), 1);
  // Half a second is allowed on top of the 10 s. The reload count is asserted first because
  // without a reload there is no time to measure from.
  EXPECT_LT(end - driver_->LastReloadTime(), std::chrono::milliseconds(10500));
  EXPECT_EQ(Monitor("DUMMY1"), "");
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60");
}

// No driver is started, so nobody serves the pipe. The pause follows the last attempt as well,
// which makes the least time 3 x 200 = 600 ms; the upper limit is loose for busy machines.
TEST(VddPipeTest, NoPipeMeansThreeAttemptsThenFalse) {
  test::ScopedMachineRoot machine;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendVddPipeCommand(u"RELOAD_DRIVER"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(600)) << "three pauses of 200 ms";
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

}  // namespace
}  // namespace brindle
