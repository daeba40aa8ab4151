// MonitorFromPoint over a two-monitor topology: the monitor holding the point, and for a point on
// none the nearest one, the primary one or none as the flags ask.
#include <gtest/gtest.h>

#include "platform/windows.h"
#include "tests/support/display_fixture.h"
#include "tests/support/test_environment.h"

namespace {

TEST(MonitorFromPointTest, HoldingNearestPrimaryOrNone) {
  brindle::test::ScopedMachineRoot root;
  brindle::test::WriteDisplayFixture({"adapter 1 10de 0 GPU", "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 0",
                                      "output \\\\.\\DISPLAY2 1920 0 3200 1024 1 1 0 60 96 1"});
  auto nameOf = [](HMONITOR monitor) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    EXPECT_TRUE(GetMonitorInfoW(monitor, &info));
    return std::u16string(info.szDevice);
  };
  struct Case {
    POINT point;
    DWORD flags;
    const char16_t* expected;  // null: no monitor
  };
  const Case cases[] = {
      {{100, 100}, MONITOR_DEFAULTTONULL, u"\\\\.\\DISPLAY1"},
      {{1919, 1079}, MONITOR_DEFAULTTONULL, u"\\\\.\\DISPLAY1"},
      {{1920, 0}, MONITOR_DEFAULTTONULL, u"\\\\.\\DISPLAY2"},
      {{2500, 1050}, MONITOR_DEFAULTTONULL, nullptr},             // below the shorter monitor
      {{2500, 1050}, MONITOR_DEFAULTTONEAREST, u"\\\\.\\DISPLAY2"},
      {{-50, 500}, MONITOR_DEFAULTTONEAREST, u"\\\\.\\DISPLAY1"},
      {{-50, 500}, MONITOR_DEFAULTTOPRIMARY, u"\\\\.\\DISPLAY2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y << " flags " << c.flags);
    const HMONITOR monitor = MonitorFromPoint(c.point, c.flags);
    if (c.expected == nullptr) {
      EXPECT_EQ(monitor, nullptr);
    } else {
      ASSERT_NE(monitor, nullptr);
      EXPECT_EQ(nameOf(monitor), c.expected);
    }
  }
}

}  // namespace
