// MapWindowPoints between two windows and the screen, on an Xvfb of the test's own.
#include <gtest/gtest.h>

#include "platform/windows.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

TEST(MapWindowPointsTest, ShiftsPointsByTheDifferenceOfTheClientOriginsAndPacksTheShift) {
  XvfbServer server({.width = 800, .height = 600});
  ASSERT_TRUE(server.started());
  ScopedMachineRoot machine;
  // Set before the first window call, so that the windows are made on this test's server.
  ScopedVariable display("DISPLAY", server.displayName());
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = u"MapWindowPointsTest";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  HWND left = CreateWindowExW(0, u"MapWindowPointsTest", u"", WS_POPUP, 10, 20, 100, 100, nullptr, nullptr, nullptr,
                              nullptr);
  HWND right = CreateWindowExW(0, u"MapWindowPointsTest", u"", WS_POPUP, 300, 50, 100, 100, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  POINT leftOrigin{};
  POINT rightOrigin{};
  // The client origins are asked for rather than assumed to be 10,20 and 300,50, so the
  // expectations hold wherever the windows are placed.
  ASSERT_TRUE(ClientToScreen(left, &leftOrigin));
  ASSERT_TRUE(ClientToScreen(right, &rightOrigin));

  POINT points[2] = {{1, 2}, {30, 40}};
  // With origins at 10,20 and 300,50 the shift is -290,-30, and the point 1,2 becomes -289,-28.
  const int shift = MapWindowPoints(left, right, points, 2);
  const int dx = leftOrigin.x - rightOrigin.x;
  const int dy = leftOrigin.y - rightOrigin.y;
  EXPECT_EQ(points[0].x, 1 + dx);
  EXPECT_EQ(points[1].y, 40 + dy);
  // LOWORD is unsigned: a shift of -290 reads as 65246 until the cast to short restores its sign.
  EXPECT_EQ(static_cast<short>(LOWORD(shift)), dx);
  EXPECT_EQ(static_cast<short>(HIWORD(shift)), dy);

  // A null window is the screen: a RECT's two corners go to screen coordinates.
  RECT rect{5, 6, 7, 8};
  // A RECT is four LONGs in a row, so it reads as two POINTs: left with top, then right with
  // bottom.
  MapWindowPoints(left, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  EXPECT_EQ(rect.left, 5 + leftOrigin.x);
  EXPECT_EQ(rect.bottom, 8 + leftOrigin.y);
  POINT point{leftOrigin.x, leftOrigin.y};
  MapWindowPoints(nullptr, left, &point, 1);
  EXPECT_EQ(point.x, 0);
  EXPECT_EQ(point.y, 0);

  // A return of 0 can also mean a zero shift, so the last error is cleared first to tell failure
  // apart.
  SetLastError(0);
  EXPECT_EQ(MapWindowPoints(reinterpret_cast<HWND>(0x7777), nullptr, &point, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  DestroyWindow(left);
  DestroyWindow(right);
}

}  // namespace
}  // namespace brindle::test
