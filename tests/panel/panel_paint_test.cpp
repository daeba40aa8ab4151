// The panel painted into a real X window on an Xvfb of the test's own, checked on screenshots
// taken with ImageMagick's import, by pixels away from text.
#include <gtest/gtest.h>

#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/controls/panel_view.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/paint/panel_paint.h"
#include "platform/d2d1/d2d1_test_hooks.h"
#include "platform/windows.h"
#include "tests/panel/support/panel_fixture.h"
#include "foundation/text.h"
#include "tests/rtc/command_output.h"

namespace brindle::test {
namespace {

class PanelPaintTest : public PanelFixture, public ::testing::WithParamInterface<int> {};

// A pixel row inside the window but outside both cards and every control: the window background.
RECT BackgroundStrip() {
  const int x = ScaleDip(8);
  return {x, ScaleDip(60), x + ScaleDip(6), ScaleDip(70)};
}

TEST_P(PanelPaintTest, ShareTabShowsBackgroundCardsAndButton) {
  Start({.dpi = GetParam()});
  Panel().status = ReadyStatus();
  Apply();
  const Screenshot shot = Paint("share");
  ASSERT_TRUE(shot.valid());
  EXPECT_TRUE(shot.AllEqual(BackgroundStrip(), Rgb(Palette(PaletteRole::Background))));
  // Inside the header card, left of the device tile: the card surface.
  const int cardX = ScaleDip(24);
  EXPECT_TRUE(shot.AllEqual({cardX, ScaleDip(140), cardX + ScaleDip(4), ScaleDip(150)}, Rgb(Palette(PaletteRole::Surface))));
  // The Copy Link gradient runs from #2D75F0 at the top to #3A82F6 at the bottom.
  const RECT copy = GetPanelControl(CopyLink).rect;
  const int x = copy.left + ScaleDip(4);
  const std::uint32_t top = shot.Pixel(x, copy.top + ScaleDip(3));
  const std::uint32_t bottom = shot.Pixel(x, copy.bottom - ScaleDip(3));
  EXPECT_LT(top & 0xFF, bottom & 0xFF);  // blue rises
  EXPECT_NEAR(static_cast<int>((top >> 16) & 0xFF), 0x2D, 8);
  EXPECT_NEAR(static_cast<int>((bottom >> 16) & 0xFF), 0x3A, 8);
}

TEST_P(PanelPaintTest, QrCodesReadBackWithZbar) {
  Start({.dpi = GetParam()});
  PanelStatus status = ReadyStatus();
  Panel().status = status;
  Apply();
  const Screenshot shot = Paint("share-qr");
  ASSERT_TRUE(shot.valid());
  const RECT qr = GetPanelControl(ShareQr).rect;
  ASSERT_TRUE(GetPanelControl(ShareQr).visible);
  const auto crop = OutputPath("share-qr-crop.png");
  // A white margin round the crop stands for the quiet zone.
  CommandOutput("convert " + OutputPath("share-qr.png").string() + " -crop " + std::to_string(qr.right - qr.left) +
                "x" + std::to_string(qr.bottom - qr.top) + "+" + std::to_string(qr.left) + "+" +
                std::to_string(qr.top) + " -bordercolor white -border 20 " + crop.string());
  EXPECT_EQ(CommandOutput("(zbarimg --raw -q " + crop.string() + " 2>/dev/null)"), WideToUtf8(status.url) + "\n");

  Panel().shareTab = 1;
  Panel().status.direct.enabled = true;
  Panel().status.direct.addresses = {{u"LAN \u00B7 192.168.1.20", u"http://192.168.1.20:7444/",
                                      u"http://192.168.1.20:7444/?passcode=0123456789abcdef"}};
  Apply();
  ASSERT_TRUE(GetPanelControl(DirQr).visible);
  Paint("direct-qr");
  const RECT direct = GetPanelControl(DirQr).rect;
  const auto directCrop = OutputPath("direct-qr-crop.png");
  CommandOutput("convert " + OutputPath("direct-qr.png").string() + " -crop " +
                std::to_string(direct.right - direct.left) + "x" + std::to_string(direct.bottom - direct.top) + "+" +
                std::to_string(direct.left) + "+" + std::to_string(direct.top) +
                " -bordercolor white -border 20 " + directCrop.string());
  EXPECT_EQ(CommandOutput("(zbarimg --raw -q " + directCrop.string() + " 2>/dev/null)"),
            "http://192.168.1.20:7444/?passcode=0123456789abcdef\n");
}

TEST_P(PanelPaintTest, HighContrastDrawsNoShadows) {
  Start({.dpi = GetParam(), .highContrast = true});
  ASSERT_TRUE(Theme().highContrast);
  Panel().status = ReadyStatus();
  Apply();
  const Screenshot shot = Paint("high-contrast");
  ASSERT_TRUE(shot.valid());
  const std::uint32_t background = Rgb(Palette(PaletteRole::Background));
  EXPECT_EQ(background, 0x000000u);
  // Just outside the header card, where the shadow would fall: the background alone.
  const int cardLeft = ScaleDip(20);
  const int cardTop = ScaleDip(82);
  EXPECT_TRUE(shot.AllEqual({cardLeft - ScaleDip(8), cardTop + ScaleDip(10), cardLeft - 2, cardTop + ScaleDip(40)},
                            background));
  const int cardBottom = static_cast<int>(ScaleDipF(82 + Panel().headerHeight));
  EXPECT_TRUE(shot.AllEqual({cardLeft + ScaleDip(20), cardBottom + 2, cardLeft + ScaleDip(60), cardBottom + ScaleDip(10)},
                            background));
}

TEST_P(PanelPaintTest, FocusRingOnlyWithKeyboardFocusAndAFocusedWindow) {
  Start({.dpi = GetParam()});
  Panel().status = ReadyStatus();
  Apply();
  Panel().focusId = WinCloseBtn;
  const RECT button = GetPanelControl(WinCloseBtn).rect;
  // The ring's top edge, two pixels in from the corner rounding.
  const RECT ringEdge{button.left + ScaleDip(8), button.top + 1, button.right - ScaleDip(8), button.top + 3};
  const std::uint32_t accent = Rgb(Palette(PaletteRole::Accent));

  SetFocus(window());
  Panel().keyboardFocus = false;
  EXPECT_FALSE(Paint("no-keyboard").Contains(ringEdge, accent));
  Panel().keyboardFocus = true;
  SetFocus(nullptr);
  EXPECT_FALSE(Paint("window-unfocused").Contains(ringEdge, accent));
  SetFocus(window());
  EXPECT_TRUE(Paint("focused").Contains(ringEdge, accent));
}

TEST_P(PanelPaintTest, NothingBelowTheAnimatedHeaderBottom) {
  Start({.dpi = GetParam()});
  Panel().status = ReadyStatus();
  Apply();
  // The card is still growing: the Copy Link button (151 to 185 DIP) lies below its bottom.
  Panel().headerHeight = 60;
  LayoutPanel();
  const Screenshot shot = Paint("growing");
  ASSERT_TRUE(shot.valid());
  // The button's top strip lies between the shrunken header card and the devices title: only the
  // background shows there.
  const RECT copy = GetPanelControl(CopyLink).rect;
  const RECT strip{copy.left + ScaleDip(4), copy.top + ScaleDip(2), copy.left + ScaleDip(60), copy.top + ScaleDip(6)};
  EXPECT_TRUE(shot.AllEqual(strip, Rgb(Palette(PaletteRole::Background))));
  // Once the card has grown the button is there.
  Panel().headerHeight = Panel().headerTarget;
  LayoutPanel();
  EXPECT_FALSE(Paint("grown").AllEqual(strip, Rgb(Palette(PaletteRole::Background))));
}

TEST_P(PanelPaintTest, LostTargetRepaintsTheWholeNextFrame) {
  Start({.dpi = GetParam()});
  Panel().status = ReadyStatus();
  Apply();
  Paint("before");
  platform::FailNextEndDraw();
  Paint("lost");
  EXPECT_EQ(Drawing().panelTarget, nullptr);  // discarded; the window was invalidated again
  RECT update{};
  PAINTSTRUCT paint{};
  BeginPaint(window(), &paint);
  update = paint.rcPaint;
  EndPaint(window(), &paint);
  RECT client{};
  GetClientRect(window(), &client);
  EXPECT_EQ(update.right - update.left, client.right);
  EXPECT_EQ(update.bottom - update.top, client.bottom);
  // The state survived: the next frame draws the same panel.
  EXPECT_EQ(Panel().status.url, ReadyStatus().url);
  const Screenshot shot = Paint("after");
  EXPECT_NE(Drawing().panelTarget, nullptr);
  EXPECT_TRUE(shot.AllEqual(BackgroundStrip(), Rgb(Palette(PaletteRole::Background))));
}

TEST_P(PanelPaintTest, DarkThemeFromTheUserSettingPaintsTheDarkPalette) {
  Start({.dpi = GetParam(), .dark = true});
  ASSERT_TRUE(Theme().dark);
  Panel().status = ReadyStatus();
  Apply();
  const Screenshot shot = Paint("dark");
  ASSERT_TRUE(shot.valid());
  EXPECT_EQ(Rgb(Palette(PaletteRole::Background)), 0x1C1C1Eu);
  EXPECT_TRUE(shot.AllEqual(BackgroundStrip(), 0x1C1C1Eu));
  const int cardX = ScaleDip(24);
  EXPECT_TRUE(shot.AllEqual({cardX, ScaleDip(140), cardX + ScaleDip(4), ScaleDip(150)}, 0x262629u));
}

TEST_P(PanelPaintTest, DarkQrCodeSitsOnAWhitePlateAndStillReads) {
  Start({.dpi = GetParam(), .dark = true});
  PanelStatus status = ReadyStatus();
  Panel().status = status;
  Apply();
  const Screenshot shot = Paint("dark-qr");
  ASSERT_TRUE(shot.valid());
  const RECT qr = GetPanelControl(ShareQr).rect;
  ASSERT_TRUE(GetPanelControl(ShareQr).visible);
  // The quiet margin inside the plate, beside the top-left finder pattern (the plate's corner is
  // rounded, so the strip starts below it): white.
  const int margin = ScaleDip(4);
  const int inset = ScaleDip(10);
  EXPECT_TRUE(shot.AllEqual({qr.left + 1, qr.top + inset, qr.left + margin - 1, qr.top + inset + ScaleDip(10)}, 0xFFFFFFu));
  // Just outside the control: the dark card, not the plate.
  EXPECT_FALSE(shot.Contains({qr.left - 3, qr.top + inset, qr.left - 1, qr.top + inset + ScaleDip(10)}, 0xFFFFFFu));
  const auto crop = OutputPath("dark-qr-crop.png");
  CommandOutput("convert " + OutputPath("dark-qr.png").string() + " -crop " + std::to_string(qr.right - qr.left) +
                "x" + std::to_string(qr.bottom - qr.top) + "+" + std::to_string(qr.left) + "+" +
                std::to_string(qr.top) + " -bordercolor white -border 20 " + crop.string());
  EXPECT_EQ(CommandOutput("(zbarimg --raw -q " + crop.string() + " 2>/dev/null)"), WideToUtf8(status.url) + "\n");
}

TEST_P(PanelPaintTest, TextScaleFromTheUserSettingScalesTheWholePanel) {
  Start({.dpi = GetParam(), .textScale = 150, .heightDip = 560, .screenHeight = 1600});
  ASSERT_EQ(TextScale(), 150);
  Panel().status = ReadyStatus();
  Apply();
  // Every length is DIP x dpi/96 x 1.5: Copy Link (34 DIP high) grows with the text scale.
  const double factor = GetParam() / 96.0 * 1.5;
  const Screenshot shot = Paint("scaled");
  ASSERT_TRUE(shot.valid());
  EXPECT_TRUE(shot.AllEqual(BackgroundStrip(), Rgb(Palette(PaletteRole::Background))));
  const RECT copy = GetPanelControl(CopyLink).rect;
  EXPECT_NEAR(copy.bottom - copy.top, 34 * factor, 1.0);
  const int x = copy.left + ScaleDip(4);
  EXPECT_NEAR(static_cast<int>((shot.Pixel(x, copy.top + ScaleDip(3)) >> 16) & 0xFF), 0x2D, 8);
}

INSTANTIATE_TEST_SUITE_P(Dpi, PanelPaintTest, ::testing::Values(96, 144));

}  // namespace
}  // namespace brindle::test
