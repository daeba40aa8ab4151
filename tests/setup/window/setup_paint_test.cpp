// The setup window's pictures drawn into memory bitmaps, without a display: the background and
// frame, the card, the busy screen's track with its accent bar over 65 %, the themes, and the
// controls pressed and disabled.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <vector>

#include "panel/drawing/drawing_resources.h"
#include "panel/popups/popup_canvas.h"
#include "platform/base/machine_model.h"
#include "platform/windows.h"
#include "setup/setup_options.h"
#include "setup/window/setup_layout.h"
#include "setup/window/setup_painter.h"
#include "setup/window/setup_resources.h"
#include "setup/window/setup_theme.h"
#include "setup/window/setup_window_state.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

// A 32-bit top-down bitmap in a memory DC; Pixel gives 0x00RRGGBB.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  std::uint32_t Pixel(int x, int y) const {
    return static_cast<const std::uint32_t*>(bits_)[y * width_ + x] & 0xFFFFFF;
  }

 private:
  int width_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
};

std::uint32_t Rgb(COLORREF colour) { return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour); }

class SetupPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSetupOptions();
    ResetSetupWindowState();
    CurrentSetupOptions().uiLanguage = "en";
    CurrentSetupOptions().installDir = u"C:\\Program Files\\Brindle";
  }
  void TearDown() override {
    ReleaseSetupResources();
    ResetSetupWindowState();
    ResetSetupOptions();
  }
  void LoadTheme() {
    CurrentSetupTheme() = LoadSetupTheme();
    InitSetupResources();
  }
  // The client area as the window paints it, 480 x 330 at 96 DPI.
  void PaintClient(Canvas& canvas) { DrawBuffered(canvas.dc(), RECT{0, 0, 480, 330}, DrawSetupClient); }
  void PaintControl(Canvas& canvas, int id, int width, int height, UINT itemState) {
    DRAWITEMSTRUCT item{};
    item.CtlID = static_cast<UINT>(id);
    item.itemState = itemState;
    item.hDC = canvas.dc();
    item.rcItem = RECT{0, 0, width, height};
    DrawSetupControl(item);
  }
  const SetupTheme& theme() const { return CurrentSetupTheme(); }

  test::ScopedMachineRoot machine_;
  test::ScopedVariable fonts_{"FONTCONFIG_FILE", (test::SourceDir() / "tests/panel/support/fonts.conf").string()};
};

TEST_F(SetupPaintTest, ReadyScreenHasItsFrameBackgroundAndCard) {
  LoadTheme();
  Canvas canvas(480, 330);
  PaintClient(canvas);
  EXPECT_EQ(canvas.Pixel(0, 0), Rgb(theme()[SetupColour::Border]));  // the 1-pixel frame
  EXPECT_EQ(canvas.Pixel(479, 329), Rgb(theme()[SetupColour::Border]));
  EXPECT_EQ(canvas.Pixel(4, 4), Rgb(theme()[SetupColour::Background]));
  EXPECT_EQ(canvas.Pixel(240, 110), Rgb(theme()[SetupColour::Surface]));  // inside the card
  EXPECT_EQ(canvas.Pixel(240, 100), Rgb(theme()[SetupColour::Border]));   // its top edge
  EXPECT_EQ(canvas.Pixel(240, 260), Rgb(theme()[SetupColour::Background]));
  // The logo's gradient square at 28, 28 (44 units), blue between its two stops.
  const std::uint32_t logo = canvas.Pixel(33, 50);
  EXPECT_GE(logo & 0xFF, 0xEE);
  EXPECT_LE((logo >> 16) & 0xFF, 0x3C);
}

TEST_F(SetupPaintTest, BusyScreenShowsTheTrackWithItsBarOverTwoThirds) {
  LoadTheme();
  SetupWindow().state = SetupState::Busy;
  Canvas canvas(480, 330);
  PaintClient(canvas);
  // The track runs from 72 to 408 at y 184 (5 high); the bar covers its first 65 %, to 290.4.
  const int y = 186;
  const std::uint32_t accent = Rgb(theme()[SetupColour::Accent]);
  const std::uint32_t track = Rgb(theme()[SetupColour::Border]);
  int accentEnd = -1;
  for (int x = 76; x < 404; ++x) {
    if (canvas.Pixel(x, y) == accent) accentEnd = x;
  }
  EXPECT_GE(accentEnd, 287);
  EXPECT_LE(accentEnd, 290);
  EXPECT_EQ(canvas.Pixel(76, y), accent);
  EXPECT_EQ(canvas.Pixel(300, y), track);
  EXPECT_EQ(canvas.Pixel(400, y), track);
  EXPECT_EQ(canvas.Pixel(240, 178), Rgb(theme()[SetupColour::Surface]));  // above the track
}

TEST_F(SetupPaintTest, DarkAndHighContrastRepaintEveryThemedPart) {
  const DWORD light = 0;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                            u"AppsUseLightTheme", REG_DWORD, &light, sizeof light),
            ERROR_SUCCESS);
  LoadTheme();
  {
    Canvas canvas(480, 330);
    PaintClient(canvas);
    EXPECT_EQ(canvas.Pixel(4, 4), 0x1C1C1Eu);
    EXPECT_EQ(canvas.Pixel(240, 110), 0x262629u);
  }
  std::ofstream(platform::MachineFolder("user32") + "/appearance")
      << "high-contrast 1\ncolor 5 000000\ncolor 8 FFFFFF\ncolor 13 1AEBFF\n";
  LoadTheme();
  SetupWindow().state = SetupState::Busy;
  Canvas canvas(480, 330);
  PaintClient(canvas);
  EXPECT_EQ(canvas.Pixel(4, 4), 0x000000u);
  EXPECT_EQ(canvas.Pixel(0, 0), 0xFFFFFFu);  // the frame in the window text colour
  EXPECT_EQ(canvas.Pixel(76, 186), 0x1AEBFFu);
}

TEST_F(SetupPaintTest, ControlsPressedAndDisabled) {
  LoadTheme();
  {
    Canvas canvas(30, 30);
    PaintControl(canvas, kSetupCloseButton, 30, 30, ODS_SELECTED);
    EXPECT_EQ(canvas.Pixel(6, 6), 0xC42B28u);
    EXPECT_GE(canvas.Pixel(15, 15) & 0xFF, 0xF0u);  // the white cross through the centre
    EXPECT_GE((canvas.Pixel(15, 15) >> 8) & 0xFF, 0xF0u);
    PaintControl(canvas, kSetupCloseButton, 30, 30, 0);
    EXPECT_EQ(canvas.Pixel(6, 6), Rgb(theme()[SetupColour::Background]));
  }
  {
    Canvas canvas(144, 38);
    PaintControl(canvas, kSetupMainButton, 144, 38, ODS_DISABLED);
    EXPECT_EQ(canvas.Pixel(72, 4), Rgb(theme()[SetupColour::Surface]));
    PaintControl(canvas, kSetupMainButton, 144, 38, 0);
    // The main button's gradient runs from #3A82F6 at the top to #2D75F0 at the bottom.
    const std::uint32_t top = canvas.Pixel(4, 2), bottom = canvas.Pixel(4, 35);
    EXPECT_NEAR(static_cast<int>((top >> 8) & 0xFF), 0x82, 3);
    EXPECT_NEAR(static_cast<int>((bottom >> 8) & 0xFF), 0x75, 3);
    PaintControl(canvas, kSetupMainButton, 144, 38, ODS_SELECTED);
    EXPECT_NEAR(static_cast<int>((canvas.Pixel(4, 2) >> 8) & 0xFF), 0x6A, 3);
  }
  {
    // A checked toggle's box: the checked gradient at x 1..17, vertically centred.
    SetupWindow().remoteUnlockChoice = true;
    Canvas canvas(384, 28);
    PaintControl(canvas, kSetupRemoteUnlockToggle, 384, 28, 0);
    EXPECT_NEAR(static_cast<int>(canvas.Pixel(9, 8) & 0xFF), 0xF5, 4);  // above the check mark
    EXPECT_EQ(canvas.Pixel(200, 2), Rgb(theme()[SetupColour::Surface]));
    SetupWindow().remoteUnlockChoice = false;
    PaintControl(canvas, kSetupRemoteUnlockToggle, 384, 28, 0);
    EXPECT_EQ(canvas.Pixel(8, 14), Rgb(theme()[SetupColour::Surface]));
    EXPECT_EQ(canvas.Pixel(1, 14), 0xCED2DAu);  // the unchecked border
  }
}

}  // namespace
}  // namespace brindle
