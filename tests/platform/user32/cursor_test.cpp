// The pointer calls against a real X server: the unnamed root cursor, a named X cursor becoming
// its system cursor, a transparent cursor not showing, hot spots and DrawIconEx's premultiplied
// blend clipped to the DC.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/windows.h"
#include "platform/gdi32/gdi_objects.h"
#include "platform/gdi32/wingdi.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest's names
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

namespace {

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started());
    client = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(client, nullptr);
    XWarpPointer(client, 0, DefaultRootWindow(client), 0, 0, 0, 0, 100, 80);
    XSync(client, False);
  }
  void TearDown() override {
    if (client != nullptr) XCloseDisplay(client);
  }

  // Shows an X cursor on the root window, named as a theme would name it (empty: unnamed).
  void Show(Cursor cursor, const char* name) {
    if (name != nullptr) XFixesSetCursorName(client, cursor, name);
    XDefineCursor(client, DefaultRootWindow(client), cursor);
    XSync(client, False);
  }

  static CURSORINFO Info() {
    CURSORINFO info{sizeof(CURSORINFO)};
    EXPECT_TRUE(GetCursorInfo(&info));
    return info;
  }

  brindle::test::ScopedMachineRoot root;
  brindle::test::XvfbServer server{{.width = 320, .height = 240}};
  brindle::test::ScopedVariable display{"DISPLAY", server.displayName()};
  Display* client = nullptr;
};

TEST_F(CursorTest, RootCursorIsUnnamedAndNamedCursorsMapToSystemCursors) {
  const CURSORINFO root = Info();
  EXPECT_EQ(root.flags & CURSOR_SHOWING, CURSOR_SHOWING);
  EXPECT_EQ(root.ptScreenPos.x, 100);
  EXPECT_EQ(root.ptScreenPos.y, 80);
  EXPECT_NE(root.hCursor, nullptr);
  EXPECT_NE(root.hCursor, LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(Info().hCursor, root.hCursor);  // the same image keeps its handle

  Show(XCreateFontCursor(client, XC_xterm), "xterm");
  EXPECT_EQ(Info().hCursor, LoadCursorW(nullptr, IDC_IBEAM));
  Show(XCreateFontCursor(client, XC_hand2), "pointer");
  EXPECT_EQ(Info().hCursor, LoadCursorW(nullptr, IDC_HAND));
  Show(XCreateFontCursor(client, XC_fleur), "fleur");
  EXPECT_EQ(Info().hCursor, LoadCursorW(nullptr, IDC_SIZEALL));

  EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), LoadCursorW(nullptr, IDC_WAIT));
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  CURSORINFO wrongSize{sizeof(CURSORINFO) - 4};
  EXPECT_FALSE(GetCursorInfo(&wrongSize));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CursorTest, TransparentCursorIsNotShowing) {
  Pixmap empty = XCreatePixmap(client, DefaultRootWindow(client), 1, 1, 1);
  XColor black{};
  Show(XCreatePixmapCursor(client, empty, empty, &black, &black, 0, 0), nullptr);
  XFreePixmap(client, empty);
  EXPECT_EQ(Info().flags & CURSOR_SHOWING, 0u);
}

// The cursor drawn with DrawIconEx is the premultiplied blend of GetIconInfo's colour bitmap
// over the DC, clipped at the DC's edges: a hot spot 10 pixels left of the edge still draws.
TEST_F(CursorTest, DrawIconExBlendsTheImageClippedToTheDc) {
  Show(XCreateFontCursor(client, XC_crosshair), "crosshair");
  const CURSORINFO info = Info();
  ASSERT_EQ(info.hCursor, LoadCursorW(nullptr, IDC_CROSS));
  ICONINFO icon{};
  ASSERT_TRUE(GetIconInfo(info.hCursor, &icon));
  EXPECT_FALSE(icon.fIcon);
  BITMAPINFO bitmapInfo{};
  bitmapInfo.bmiHeader = {sizeof(BITMAPINFOHEADER), 64, -64, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  std::uint32_t* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &bitmapInfo, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  for (int i = 0; i < 64 * 64; ++i) bits[i] = 0x00406080;

  const int x = -10;
  ASSERT_TRUE(DrawIconEx(dc, x, 0, info.hCursor, 0, 0, 0, nullptr, DI_NORMAL));
  // The colour bitmap is a DIB the caller owns: select it to read its pixels.
  HDC iconDc = CreateCompatibleDC(nullptr);
  HGDIOBJ iconPrevious = SelectObject(iconDc, icon.hbmColor);
  brindle::platform::DcPixels image;
  ASSERT_TRUE(brindle::platform::SelectedBitmapPixels(iconDc, image));
  int drawn = 0;
  for (int row = 0; row < image.height && row < 64; ++row) {
    for (int column = 0; column < image.width; ++column) {
      if (column + x < 0 || column + x >= 64) continue;
      std::uint32_t source = 0;
      std::memcpy(&source, image.bits + row * image.stride + column * 4, 4);
      const std::uint32_t alpha = source >> 24;
      const std::uint32_t got = bits[row * 64 + column + x];
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t under = (0x00406080u >> (8 * c)) & 0xFF;
        const std::uint32_t want = std::min<std::uint32_t>(255, ((source >> (8 * c)) & 0xFF) + (under * (255 - alpha) + 127) / 255);
        ASSERT_EQ((got >> (8 * c)) & 0xFF, want) << row << "," << column << " channel " << c;
      }
      drawn += alpha != 0;
    }
  }
  EXPECT_GT(drawn, 0);
  SelectObject(iconDc, iconPrevious);
  DeleteDC(iconDc);
  DeleteObject(icon.hbmColor);
  DeleteObject(icon.hbmMask);
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
