// What painting a window keeps goes with the window: popups opened, painted through BeginPaint and
// destroyed again, as the panel's popover and menu are, leave no shared-memory image behind.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/windows.h"
#include "tests/support/test_environment.h"
#include "tests/support/ui_thread.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

LRESULT PaintingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH brush = CreateSolidBrush(RGB(0x20, 0x60, 0xD4));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The System V shared-memory segments mapped into this process.
int SharedSegments() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("SYSV") != std::string::npos) ++count;
  }
  return count;
}

TEST(WindowPaintMemoryTest, APaintedPopupsImageGoesWithIt) {
  XvfbServer server({.width = 800, .height = 600});
  ASSERT_TRUE(server.started());
  ScopedVariable display("DISPLAY", server.displayName());
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = PaintingProc;
  windowClass.lpszClassName = u"PaintMemoryTest";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  UiThread ui;
  const auto openPaintAndClose = [&] {
    ui.Run([] {
      HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, u"PaintMemoryTest", u"", WS_POPUP | WS_VISIBLE, 20, 20, 248, 110,
                                    nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(window, nullptr);
      UpdateWindow(window);
      DestroyWindow(window);
    });
  };
  openPaintAndClose();
  const int baseline = SharedSegments();
  for (int i = 0; i < 20; ++i) openPaintAndClose();
  EXPECT_LE(SharedSegments(), baseline);
}

}  // namespace
}  // namespace brindle::test
