// GetDC(NULL) and BitBlt against real X servers: the pixels of the thread's desktop's display,
// through MIT-SHM and, where the server lacks it, XGetImage; clipping, refusals and a thread on
// another desktop reading that desktop's display.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/windows.h"
#include "platform/gdi32/wingdi.h"
#include "tests/support/desktop_model.h"
#include "tests/support/root_painter.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest's names

namespace {

using brindle::test::XvfbServer;

void Fill(const std::string& display, int x, int y, unsigned width, unsigned height, unsigned long rgb) {
  ASSERT_TRUE(brindle::test::FillRootRect(display, x, y, width, height, rgb));
}

// A memory DC with a top-down 32-bit DIB of its own.
struct DibDc {
  DibDc(int width, int height) : width(width) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    previous = SelectObject(dc, bitmap);
  }
  ~DibDc() {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  std::uint32_t At(int x, int y) const { return bits[y * width + x]; }
  int width;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  std::uint32_t* bits = nullptr;
};

class ScreenCopyTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started()); }
  static brindle::test::XvfbOptions Options(bool shm) {
    brindle::test::XvfbOptions options{.width = 320, .height = 200};
    if (!shm) options.extraArguments = {"-extension", "MIT-SHM"};
    return options;
  }
  brindle::test::ScopedMachineRoot root;
  XvfbServer server{Options(GetParam())};
  brindle::test::ScopedVariable display{"DISPLAY", server.displayName()};
};

TEST_P(ScreenCopyTest, CopiesTheScreenClippedToTheBitmap) {
  Fill(server.displayName(), 0, 0, 320, 200, 0x102030);
  Fill(server.displayName(), 40, 50, 10, 10, 0xff8000);
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  DibDc target(64, 32);
  std::memset(target.bits, 0xEE, 64 * 32 * 4);
  ASSERT_TRUE(BitBlt(target.dc, 0, 0, 64, 32, screen, 35, 45, SRCCOPY));
  EXPECT_EQ(target.At(0, 0), 0x102030u);  // the fourth byte is 0
  EXPECT_EQ(target.At(5, 5), 0xff8000u);
  EXPECT_EQ(target.At(14, 14), 0xff8000u);
  EXPECT_EQ(target.At(15, 15), 0x102030u);

  // A target rectangle half off the bitmap copies the half that lands on it.
  std::memset(target.bits, 0xEE, 64 * 32 * 4);
  ASSERT_TRUE(BitBlt(target.dc, -10, 0, 64, 32, screen, 30, 45, SRCCOPY));
  EXPECT_EQ(target.At(0, 5), 0xff8000u);  // screen column 40
  EXPECT_EQ(target.At(60, 0), 0xEEEEEEEEu);

  // A source outside the screen, another raster operation, a window DC: refused.
  EXPECT_FALSE(BitBlt(target.dc, 0, 0, 64, 32, screen, 300, 190, SRCCOPY));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_FALSE(BitBlt(target.dc, 0, 0, 4, 4, screen, 0, 0, 0x00EE0086));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(8)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
  EXPECT_FALSE(BitBlt(target.dc, 0, 0, 4, 4, screen, 0, 0, SRCCOPY));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(SharedMemoryAndPlain, ScreenCopyTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "MitShm" : "XGetImage"; });

// A thread on Winlogon reads Winlogon's X display, the others the default one.
TEST(ScreenDcDesktopTest, TheThreadsDesktopChoosesTheDisplay) {
  brindle::test::ScopedMachineRoot root;
  XvfbServer normal({.width = 160, .height = 120});
  XvfbServer secure({.width = 160, .height = 120});
  ASSERT_TRUE(normal.started() && secure.started());
  brindle::test::SetDesktopDisplay("Default", normal.displayName());
  brindle::test::SetDesktopDisplay("Winlogon", secure.displayName());
  Fill(normal.displayName(), 0, 0, 160, 120, 0x00ff00);
  Fill(secure.displayName(), 0, 0, 160, 120, 0x0000ff);
  brindle::test::SetInputDesktop("Winlogon");

  std::uint32_t seen = 0;
  std::thread onWinlogon([&] {
    HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS | DESKTOP_WRITEOBJECTS);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(SetThreadDesktop(input));
    HDC screen = GetDC(nullptr);
    DibDc target(4, 4);
    EXPECT_TRUE(BitBlt(target.dc, 0, 0, 4, 4, screen, 0, 0, SRCCOPY));
    seen = target.At(1, 1);
    ReleaseDC(nullptr, screen);
    CloseDesktop(input);
  });
  onWinlogon.join();
  EXPECT_EQ(seen, 0x0000ffu);

  HDC screen = GetDC(nullptr);
  DibDc target(4, 4);
  EXPECT_TRUE(BitBlt(target.dc, 0, 0, 4, 4, screen, 0, 0, SRCCOPY));
  EXPECT_EQ(target.At(1, 1), 0x00ff00u);
  ReleaseDC(nullptr, screen);
}

// A server that takes the display number of one that ended is read afresh, not through what the
// thread kept for the old one (its connection and shared memory).
TEST(ScreenDcDesktopTest, AServerInTheOldOnesPlaceIsReadAfresh) {
  brindle::test::ScopedMachineRoot root;
  for (unsigned long colour : {0x112233ul, 0x445566ul, 0x778899ul}) {
    XvfbServer server({.width = 64, .height = 64});
    ASSERT_TRUE(server.started());
    brindle::test::ScopedVariable display("DISPLAY", server.displayName());
    Fill(server.displayName(), 0, 0, 64, 64, colour);
    HDC screen = GetDC(nullptr);
    DibDc target(64, 64);
    EXPECT_TRUE(BitBlt(target.dc, 0, 0, 64, 64, screen, 0, 0, SRCCOPY)) << server.displayName();
    EXPECT_EQ(target.At(3, 3), colour);
    ReleaseDC(nullptr, screen);
  }
}

}  // namespace
