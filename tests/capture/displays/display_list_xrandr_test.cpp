/*
 * Compares the display list of a live Xvfb server with what xrandr and xdpyinfo report about the
 * same server, and checks that the list is empty without a DISPLAY. The server must be up and
 * named in DISPLAY before the tools run, and the DPI resource must be set before the displays are
 * enumerated.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "capture/displays/display_json.h"
#include "capture/displays/display_list.h"
#include "foundation/json_writer.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace brindle {
namespace {

// The display list of a real X server: RandR's monitors, checked against xrandr and xdpyinfo.
TEST(DisplayListXrandrTest, OneEntryPerRandrMonitorWithXftDpi) {
  test::ScopedMachineRoot root;
  test::XvfbServer server({.width = 2560, .height = 1440});
  ASSERT_TRUE(server.started());
  test::ScopedVariable display("DISPLAY", server.displayName());
  // xrdb writes to the server named in DISPLAY, so this has to follow the variable above. The 144
  // DPI reappears in the entry and in its scaled size.
  CommandOutput("echo 'Xft.dpi: 144' | xrdb -merge");

  // " 0: +*screen 2560/677x1440/381+0+0  screen" after "Monitors: 1"
  const std::string monitors = CommandOutput("xrandr --listmonitors");
  int count = 0, width = 0, height = 0, x = -1, y = -1;
  ASSERT_EQ(std::sscanf(monitors.c_str(), "Monitors: %d", &count), 1) << monitors;
  // Starting at 10 skips the ": " of the "Monitors: 1" heading. From the monitor's own ": " the
  // search goes to the "+" before its name and then to the space before the geometry.
  const std::size_t geometry = monitors.find(' ', monitors.find("+", monitors.find(": ", 10)));
  ASSERT_NE(geometry, std::string::npos) << monitors;
  ASSERT_EQ(std::sscanf(monitors.c_str() + geometry, " %d/%*dx%d/%*d+%d+%d", &width, &height, &x, &y), 4) << monitors;
  const std::string info = CommandOutput("xdpyinfo");
  const std::size_t dimensions = info.find("dimensions:");
  int screenWidth = 0, screenHeight = 0;
  ASSERT_NE(dimensions, std::string::npos) << info;
  ASSERT_EQ(std::sscanf(info.c_str() + dimensions, "dimensions: %dx%d pixels", &screenWidth, &screenHeight), 2);

  const auto displays = EnumerateDisplays();
  ASSERT_EQ(displays.size(), static_cast<std::size_t>(count));
  ASSERT_EQ(displays.size(), 1u);
  const DisplayInfo& entry = displays[0];
  EXPECT_EQ(entry.id, "DISPLAY1");
  EXPECT_EQ(entry.desktopRect.left, x);
  EXPECT_EQ(entry.desktopRect.top, y);
  EXPECT_EQ(entry.desktopRect.right - entry.desktopRect.left, width);
  EXPECT_EQ(entry.desktopRect.bottom - entry.desktopRect.top, height);
  EXPECT_EQ(entry.desktopRect.right, screenWidth);
  EXPECT_EQ(entry.desktopRect.bottom, screenHeight);
  EXPECT_TRUE(entry.primary);
  EXPECT_EQ(entry.dpi, 144u);
  EXPECT_EQ(entry.refreshRate, 60u);  // Xvfb's mode has no clock: 0 Hz
  EXPECT_FALSE(entry.hdr);
  EXPECT_TRUE(entry.adapter && entry.output);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2560);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);

  JsonValue object = MakeJsonObject();
  WriteDisplayJson(object, entry);
  const std::string json = SerializeJson(object, false);
  // 2560 * 96 / 144 rounds to 1707, and 1440 * 96 / 144 is 960.
  EXPECT_NE(json.find(R"("width":1707,"height":960,"pixelWidth":2560,"pixelHeight":1440)"), std::string::npos) << json;
}

TEST(DisplayListXrandrTest, NoDisplayGivesAnEmptyList) {
  test::ScopedMachineRoot root;
  // Passing nullopt removes the variable, so there is no server to ask.
  test::ScopedVariable display("DISPLAY", std::nullopt);
  EXPECT_TRUE(EnumerateDisplays().empty());
}

}  // namespace
}  // namespace brindle
