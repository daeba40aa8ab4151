// The GDI back ends and the pointer against a real X server: software GDI for a software adapter
// or a second duplication, its 33 ms pacing and moved monitors, the secure desktop's GDI copy
// (after the grace, when duplication is refused, and for a rotated output), the pointer's CSS name
// and the cursor drawn into frames near a display's edge.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "tests/capture/capture_session/capture_session_fixture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/display_fixture.h"

#include <X11/extensions/Xfixes.h>

namespace brindle {
namespace {

TEST_F(CaptureSessionTest, SecondDuplicationOfOneOutputFallsToSoftwareGdi) {
  const DisplayInfo display = FirstDisplay();
  auto first = Open(display);
  ASSERT_NE(first, nullptr);
  ASSERT_STREQ(first->BackendName(), "dxgi");
  auto second = Open(display);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->BackendName(), "gdi_software");
  EXPECT_STREQ(second->ConversionPathName(), "cpu_bt709");
  EXPECT_EQ(second->Nv12Texture(), nullptr);
  std::string error;
  ASSERT_EQ(second->CaptureFrame(100, false, &error), kCaptureNewFrame) << error;
  const std::uint8_t* nv12 = second->CpuNv12();
  EXPECT_NEAR(nv12[10 * kWidth + 10], ExpectedLuma(0x204060), 2.0);
}

TEST_F(CaptureSessionTest, SoftwareGdiPacesAt33MsUnlessTheCursorToggles) {
  test::WriteDisplayFixture({"adapter 7 0 1 Basic Render Driver", "output \\\\.\\DISPLAY1 0 0 320 240 1 1 0 60 96 1"});
  auto session = Open(FirstDisplay());
  ASSERT_NE(session, nullptr);
  ASSERT_STREQ(session->BackendName(), "gdi_software");
  EXPECT_STREQ(session->ConversionPathName(), "cpu_bt709");
  std::string error;
  ASSERT_EQ(session->CaptureFrame(0, false, &error), kCaptureNewFrame) << error;
  EXPECT_NEAR(LumaAt(*session, 10, 10), ExpectedLuma(0x204060), 2.0);
  EXPECT_EQ(session->CaptureFrame(0, false, &error), kCaptureNothingNew);  // within 33 ms
  EXPECT_EQ(session->CaptureFrame(0, true, &error), kCaptureNewFrame);     // the toggle is served at once
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(session->CaptureFrame(100, true, &error), kCaptureNewFrame);  // sleeps out the pacing
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(25));
}

TEST_F(CaptureSessionTest, SoftwareGdiAsksForANewSessionWhenTheMonitorMoves) {
  test::WriteDisplayFixture({"adapter 7 0 1 Basic Render Driver", "output \\\\.\\DISPLAY1 0 0 320 240 1 1 0 60 96 1"});
  auto session = Open(FirstDisplay());
  ASSERT_NE(session, nullptr);
  std::string error;
  ASSERT_EQ(session->CaptureFrame(0, false, &error), kCaptureNewFrame) << error;
  test::WriteDisplayFixture({"adapter 7 0 1 Basic Render Driver", "output \\\\.\\DISPLAY1 0 0 300 240 1 1 0 60 96 1"});
  EXPECT_EQ(session->CaptureFrame(0, false, &error), kCaptureRecreate);
}

// The pointer's shape travels by name; an unnamed one (Xvfb's root cursor) is "default".
TEST_F(CaptureSessionTest, CursorNames) {
  EXPECT_STREQ(CursorCssName(LoadCursorW(nullptr, IDC_IBEAM)), "text");
  EXPECT_STREQ(CursorCssName(LoadCursorW(nullptr, IDC_HAND)), "pointer");
  EXPECT_STREQ(CursorCssName(LoadCursorW(nullptr, IDC_SIZENESW)), "nesw-resize");
  EXPECT_STREQ(CursorCssName(LoadCursorW(nullptr, IDC_ARROW)), "default");
  EXPECT_STREQ(CursorCssName(nullptr), "default");
  EXPECT_STREQ(CurrentCursorCssName(), "default");
}

TEST_F(CaptureSessionTest, RotatedSecureDesktopIsCopiedWithGdi) {
  test::WriteDisplayFixture({"adapter 7 4098 0 Capture GPU", "output \\\\.\\DISPLAY1 0 0 320 240 1 2 0 60 96 1"});
  test::ScopedVariable system = test::ScopedAccountMark(platform::kLocalSystemVariable, true);
  test::SetInputDesktop("Winlogon");
  ASSERT_TRUE(AttachToInputDesktop().onInputDesktop);
  auto session = Open(FirstDisplay());
  ASSERT_NE(session, nullptr);
  EXPECT_STREQ(session->BackendName(), "gdi_secure");
  std::string error;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(NextResult(*session, 10, false, &error), kCaptureNewFrame) << error;
    EXPECT_STREQ(session->BackendName(), "gdi_secure");
  }
}

// A window showing an X cursor named like the I-beam makes the pointer's name "text".
TEST_F(CaptureSessionTest, NamedXCursorGivesItsCssName) {
  const Window window = XCreateSimpleWindow(painter, DefaultRootWindow(painter), 0, 0, kWidth, kHeight, 0, 0, 0);
  // An opaque 16 x 16 image: a transparent cursor would count as not showing.
  Pixmap bits = XCreatePixmap(painter, window, 16, 16, 1);
  GC bitsGc = XCreateGC(painter, bits, 0, nullptr);
  XSetForeground(painter, bitsGc, 1);
  XFillRectangle(painter, bits, bitsGc, 0, 0, 16, 16);
  XFreeGC(painter, bitsGc);
  XColor colour{};
  const Cursor cursor = XCreatePixmapCursor(painter, bits, bits, &colour, &colour, 0, 0);
  XFixesSetCursorName(painter, cursor, "xterm");
  XDefineCursor(painter, window, cursor);
  XMapRaised(painter, window);
  XWarpPointer(painter, None, DefaultRootWindow(painter), 0, 0, 0, 0, 100, 100);
  XSync(painter, False);
  EXPECT_STREQ(CurrentCursorCssName(), "text");
  XDestroyWindow(painter, window);
  XFreeCursor(painter, cursor);
  XFreePixmap(painter, bits);
  XSync(painter, False);
}

// A 32 x 32 white cursor whose hot spot is its top-left corner, at (x, 100) of the screen; the
// frames of the right half of a 640-pixel screen show it from 10 pixels left of their edge, not
// from 300.
TEST(CaptureSessionCursorTest, CursorDrawnNearTheLeftEdgeOnly) {
  test::ScopedMachineRoot machine;
  test::XvfbServer server{{.width = 640, .height = 240}};
  ASSERT_TRUE(server.started());
  test::ScopedVariable display{"DISPLAY", server.displayName()};
  test::SetDesktopDisplay("Default", server.displayName());
  CommandOutput("DISPLAY=" + server.displayName() + " xrandr --setmonitor LEFT 320/84x240/63+0+0 screen && DISPLAY=" +
                server.displayName() + " xrandr --setmonitor RIGHT 320/84x240/63+320+0 none");
  Display* painter = XOpenDisplay(server.displayName().c_str());
  ASSERT_NE(painter, nullptr);
  const Window root = DefaultRootWindow(painter);
  GC gc = XCreateGC(painter, root, 0, nullptr);
  XSetForeground(painter, gc, 0);
  XFillRectangle(painter, root, gc, 0, 0, 640, 240);
  Pixmap mask = XCreatePixmap(painter, root, 32, 32, 1);
  GC maskGc = XCreateGC(painter, mask, 0, nullptr);
  XSetForeground(painter, maskGc, 1);
  XFillRectangle(painter, mask, maskGc, 0, 0, 32, 32);
  XColor white{};
  white.red = white.green = white.blue = 0xffff;
  const Cursor cursor = XCreatePixmapCursor(painter, mask, mask, &white, &white, 0, 0);
  XDefineCursor(painter, root, cursor);
  XSync(painter, False);

  std::vector<DisplayInfo> displays = EnumerateDisplays();
  ASSERT_EQ(displays.size(), 2u);
  const DisplayInfo right = displays[0].desktopRect.left == 320 ? displays[0] : displays[1];
  std::string error;
  auto session = CaptureSession::Create(right, &error, 0, 0);
  ASSERT_NE(session, nullptr) << error;
  ASSERT_EQ(session->CaptureFrame(100, false, &error), kCaptureNewFrame) << error;
  const struct {
    int pointerX;
    bool drawn;
  } cases[] = {{310, true}, {20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointerX);
    XWarpPointer(painter, None, root, 0, 0, 0, 0, c.pointerX, 100);
    XSync(painter, False);
    session->CaptureFrame(20, false, &error);  // the frame as it is, without the cursor
    ASSERT_EQ(session->CaptureFrame(20, true, &error), kCaptureNewFrame) << error;
    // The cursor covers columns 0..21 of the display at rows 100..131: white over black.
    EXPECT_EQ(CaptureSessionTest::LumaAt(*session, 5, 110), c.drawn ? 235 : 16);
    EXPECT_EQ(CaptureSessionTest::LumaAt(*session, 40, 110), 16);
  }
  XFreeGC(painter, maskGc);
  XFreeGC(painter, gc);
  XCloseDisplay(painter);
}

class SecureGdiTest : public CaptureSessionTest, public testing::WithParamInterface<SecureCase> {};

TEST_P(SecureGdiTest, BackEndOfTheLockScreen) { CheckSecureBackEnd(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SecureGdiTest,
    testing::Values(SecureCase{"OthersAreRefusedUntilTheGracePasses", false, {}, "none", true, "gdi_secure"},
                    SecureCase{"RefusedDuplicationGoesToGdiAtOnce",
                               true,
                               {"fail DuplicateOutput 0x887a0004"},
                               "gdi_secure",
                               false,
                               "gdi_secure"}),
    [](const testing::TestParamInfo<SecureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle
