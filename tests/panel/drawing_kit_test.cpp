// The drawing kit: scaling and colours, the theme loader, the fonts and every UI string's glyphs,
// and the shadow bitmaps against a floating-point rendering of their recipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "foundation/ui_strings.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/drawing/painters.h"
#include "panel/panel_state.h"
#include "platform/advapi32/winreg.h"
#include "platform/base/machine_model.h"
#include "platform/dwmapi/dwmapi.h"
#include "platform/dwrite/dwrite_test_hooks.h"
#include "platform/gdi32/gdi_objects.h"
#include "platform/windows.h"
#include "platform/wrl/client.h"
#include "tests/support/test_environment.h"

using Microsoft::WRL::ComPtr;

namespace brindle {
namespace {

// Checks the drawing layer against values worked out independently: scaled pixels, palette
// colours, font sizes, glyph coverage and shadow bytes. The dpi, text scale, theme, Panel() and
// Drawing() resources are shared by the whole process, so SetUp puts them into a known state and
// TearDown undoes what a test changed. Theme tests write registry values or an appearance file and
// then call the loaders again, because a change shows only after a reload. The shadow test
// computes the expected pixels in doubles and compares them with a bitmap drawn into memory.
class DrawingKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Panel() = PanelState{};
    Panel().status.language = "en";
    // The dpi and text scale come before InitPanelTypography, because text formats are created at
    // the pixel size of the scale then in force.
    SetDpi(96);
    SetTextScale(100);
    EnsureD2DResources();
    LoadPanelTheme();
    InitPanelTypography();
  }
  void TearDown() override {
    // A theme test registers a made-up window handle; clearing it keeps later theme loads from
    // applying attributes to that handle.
    SetThemedWindow(nullptr);
    ReleaseD2DResources();
    Panel() = PanelState{};
    SetDpi(96);
    SetTextScale(100);
  }

  test::ScopedMachineRoot machineRoot_;
  // As a member this is set before SetUp runs, so the font configuration is in place when the
  // typography is first initialised.
  test::ScopedVariable fonts_{"FONTCONFIG_FILE", (test::SourceDir() / "tests/panel/support/fonts.conf").string()};
};

TEST_F(DrawingKitTest, ScaleCombinesDpiAndTextScale) {
  struct Case {
    int dpi;
    int scale;
    int dip;
    int pixels;
  };
  // The pixels are dip * dpi * scale / 9600, rounded, where 9600 is 96 dpi times 100 %. So 7 dip
  // at 120 dpi and 125 % is 10.94 and gives 11, and 1 dip at 225 % is 2.25 and gives 2.
  const Case cases[] = {{144, 100, 48, 72}, {96, 150, 48, 72}, {96, 100, 48, 48}, {120, 125, 7, 11}, {96, 225, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " " + std::to_string(c.scale));
    SetDpi(c.dpi);
    SetTextScale(c.scale);
    EXPECT_EQ(ScaleDip(c.dip), c.pixels);
    // The float variant keeps the fraction that ScaleDip rounds away, 10.9375 in the fourth case.
    EXPECT_FLOAT_EQ(ScaleDipF(c.dip), c.dip * c.dpi * c.scale / 9600.0f);
  }
}

TEST_F(DrawingKitTest, ColoursAndBlends) {
  // A COLORREF holds red in its low byte. Red and blue differ here, so swapping the two channels
  // would fail the checks below.
  const D2D1_COLOR_F colour = ColorFromBgr(RGB(0x34, 0x7C, 0xF3), 0.5f);
  EXPECT_FLOAT_EQ(colour.r, 0x34 / 255.0f);
  EXPECT_FLOAT_EQ(colour.b, 0xF3 / 255.0f);
  EXPECT_FLOAT_EQ(colour.a, 0.5f);
  EXPECT_EQ(BlendColor(0, RGB(10, 20, 30), RGB(200, 100, 0)), RGB(10, 20, 30));
  EXPECT_EQ(BlendColor(1, RGB(10, 20, 30), RGB(200, 100, 0)), RGB(200, 100, 0));
  // The midpoints are 127.5, 50.5 and 1.5, so this pins that halves round up; truncating would
  // give 127, 50 and 1.
  EXPECT_EQ(BlendColor(0.5f, RGB(0, 0, 0), RGB(255, 101, 3)), RGB(128, 51, 2));
  EXPECT_EQ(UiLanguageToLocale("zh-Hant"), u"zh-TW");
  EXPECT_EQ(UiLanguageToLocale("pt"), u"pt-BR");
  // An unknown language code gives an empty locale rather than a default one.
  EXPECT_EQ(UiLanguageToLocale("xx"), u"");
}

TEST_F(DrawingKitTest, LightThemeWithoutSettingsAndHighContrastFromTheSystem) {
  // No AppsUseLightTheme value: the light palette.
  EXPECT_FALSE(Theme().dark);
  EXPECT_EQ(Palette(PaletteRole::Background), RGB(0xFA, 0xFA, 0xFC));
  EXPECT_EQ(Palette(PaletteRole::Accent), RGB(0x34, 0x7C, 0xF3));
  EXPECT_EQ(Palette(PaletteRole::Warning), RGB(0xD6, 0x76, 0x18));

  // The colours in this file are written as RRGGBB, so FFFF00 is RGB(0xFF, 0xFF, 0). The checks
  // below tie index 5 to the background, 8 to the text, 13 to the accent and 14 to the text on the
  // accent. The temporary stream closes at the end of the statement, so the file is complete
  // before the theme is loaded.
  std::ofstream(platform::MachineFolder("user32") + "/appearance")
      << "high-contrast 1\ncolor 5 000000\ncolor 8 FFFF00\ncolor 13 00FF00\ncolor 14 0000FF\n";
  // No window has to exist behind this handle: the attributes are read back from what the platform
  // layer recorded for it.
  const HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x4242));
  // The window has to be set before the load, since the loader is what applies the title bar and
  // corner attributes checked below.
  SetThemedWindow(window);
  LoadPanelTheme();
  EXPECT_TRUE(Theme().highContrast);
  EXPECT_EQ(Palette(PaletteRole::Background), RGB(0, 0, 0));
  EXPECT_EQ(Palette(PaletteRole::Text), RGB(0xFF, 0xFF, 0));
  EXPECT_EQ(Palette(PaletteRole::Accent), RGB(0, 0xFF, 0));
  EXPECT_EQ(Palette(PaletteRole::OnAccent), RGB(0, 0, 0xFF));
  // In high contrast the caption colour is handed back to the system instead of being taken from
  // the palette.
  EXPECT_EQ(platform::DwmRecordedAttribute(window, DWMWA_CAPTION_COLOR), DWMWA_COLOR_DEFAULT);
  EXPECT_EQ(platform::DwmRecordedAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE), 0u);
  EXPECT_EQ(platform::DwmRecordedAttribute(window, DWMWA_WINDOW_CORNER_PREFERENCE), DWMWCP_ROUND);
  // The start value has its top byte set, which no RGB() result has, so a colour that was not
  // filled in cannot match.
  COLORREF brush = 0xFFFFFFFF;
  ASSERT_TRUE(platform::SolidBrushColor(Theme().backgroundBrush, brush));
  EXPECT_EQ(brush, RGB(0, 0, 0));
}

TEST_F(DrawingKitTest, UserSettingsComeFromTheUserHive) {
  constexpr char16_t kAccessibility[] = u"Software\\Microsoft\\Accessibility";
  constexpr char16_t kPersonalize[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  struct Case {
    const char* name;
    std::optional<DWORD> scaleFactor;  // TextScaleFactor as a REG_DWORD
    std::optional<DWORD> lightTheme;   // AppsUseLightTheme as a REG_DWORD
    bool scaleAsText;                  // TextScaleFactor written as REG_SZ instead
    int textScale;
    bool dark;
  };
  // The text scale is held to 100 to 225, and a missing value means 100. For the theme, 0 means
  // dark, while 1, 2 and a missing value mean light.
  const Case cases[] = {
      {"absent", std::nullopt, std::nullopt, false, 100, false},
      {"150 and dark", 150, 0, false, 150, true},
      {"250 clamps to 225", 250, 1, false, 225, false},
      {"90 clamps to 100", 90, 2, false, 100, false},
      {"a text value is no value", 175, 0, true, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Registry values last from one case to the next, so both are removed first. The results are
    // ignored because a value may not be there.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kAccessibility, u"TextScaleFactor");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, u"AppsUseLightTheme");
    if (c.scaleFactor && c.scaleAsText) {
      // The number is one that would be valid as a DWORD, so a reader that ignored the value's
      // type and parsed the text would give 175 instead of 100.
      const std::u16string text = u"175";
      ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kAccessibility, u"TextScaleFactor", REG_SZ, text.c_str(),
                                static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
                ERROR_SUCCESS);
    } else if (c.scaleFactor) {
      ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kAccessibility, u"TextScaleFactor", REG_DWORD, &*c.scaleFactor, 4),
                ERROR_SUCCESS);
    }
    if (c.lightTheme) {
      ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, u"AppsUseLightTheme", REG_DWORD, &*c.lightTheme, 4),
                ERROR_SUCCESS);
    }
    LoadTextScale();
    LoadPanelTheme();
    EXPECT_EQ(TextScale(), c.textScale);
    EXPECT_EQ(Theme().dark, c.dark);
    EXPECT_EQ(Palette(PaletteRole::Background), c.dark ? RGB(0x1C, 0x1C, 0x1E) : RGB(0xFA, 0xFA, 0xFC));
  }
}

TEST_F(DrawingKitTest, HighContrastWinsOverTheDarkSetting) {
  // Zero asks for the dark theme, so both settings are active at once; high contrast must win and
  // also leave the dark flag off.
  const DWORD zero = 0;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                            u"AppsUseLightTheme", REG_DWORD, &zero, 4),
            ERROR_SUCCESS);
  std::ofstream(platform::MachineFolder("user32") + "/appearance") << "high-contrast 1\ncolor 5 000000\n";
  LoadPanelTheme();
  EXPECT_TRUE(Theme().highContrast);
  EXPECT_FALSE(Theme().dark);
  EXPECT_EQ(Palette(PaletteRole::Background), RGB(0, 0, 0));
}

TEST_F(DrawingKitTest, InterIsTheUiFamilyAndEveryFormatExists) {
  EXPECT_EQ(UiFontFamily(), u"Inter");
  for (int i = 0; i < kTextFormatCount; ++i) EXPECT_NE(Drawing().textFormats[i], nullptr) << i;
  EXPECT_FLOAT_EQ(TextFormat(TextFormatId::FontSmall)->GetFontSize(), 12.0f);  // round(12.2)
  SetDpi(144);
  // A DirectWrite text format cannot change its font size, so the formats have to be created again
  // after SetDpi.
  InitPanelTypography();
  EXPECT_FLOAT_EQ(TextFormat(TextFormatId::FontTitle)->GetFontSize(), 23.0f);  // round(22.5), half away from zero
}

TEST_F(DrawingKitTest, EveryUiStringOfEveryLanguageHasItsGlyphs) {
  IDWriteFactory* factory = Drawing().writeFactory;
  ASSERT_NE(factory, nullptr);
  const UiStringTable& table = GetUiStringTable();
  for (const char* code : table.languageCodes) {
    SCOPED_TRACE(code);
    ComPtr<IDWriteTextFormat> format;
    // The format is made anew for each language because the locale can affect which fallback font
    // supplies a character.
    ASSERT_EQ(factory->CreateTextFormat(UiFontFamily().c_str(), nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                        DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, 13,
                                        UiLanguageToLocale(code).c_str(), format.GetAddressOf()),
              S_OK);
    for (int id = 0; id < static_cast<int>(kUiStringCount); ++id) {
      const std::u16string text = LocalizedString(code, id);
      // An empty string has no glyphs to look for.
      if (text.empty()) continue;
      ComPtr<IDWriteTextLayout> layout;
      ASSERT_EQ(factory->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format.Get(), 2000, 100,
                                          layout.GetAddressOf()),
                S_OK);
      // EXPECT rather than ASSERT, so one run lists all the strings that lack a glyph.
      EXPECT_EQ(platform::TextLayoutUnknownGlyphCount(layout.Get()), 0) << "string " << id;
    }
  }
}

// The recipe in doubles: coverage of the rounded square, three box blurs, premultiplied bytes.
std::vector<double> ShadowRecipe(int r, int b, double alpha, int& side) {
  // The shape is an 8-pixel core grown by r on all sides, with a margin of 2b + 2 for the blur.
  // For r = 14 and b = 7 the side is 68, the core runs from 30 to 38 and the rounded square from
  // 16 to 52, leaving 16 pixels on each side.
  side = 2 * r + 4 * b + 12;
  std::vector<double> grid(static_cast<std::size_t>(side) * side);
  const double lo = r + 2 * b + 2;
  const double hi = r + 2 * b + 10;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double cx = x + 0.5;
      const double cy = y + 0.5;
      const double dx = std::max({lo - cx, 0.0, cx - hi});
      const double dy = std::max({lo - cy, 0.0, cy - hi});
      // The distance from the core less r is negative inside the rounded square and positive
      // outside. Coverage falls from 1 to 0 over the one pixel around the edge, with 0.5 exactly
      // on it.
      const double d = std::hypot(dx, dy) - r;
      grid[y * side + x] = d <= -0.5 ? 1 : d < 0.5 ? 0.5 - d : 0;
    }
  }
  // Half the width of the box: b = 7 gives 4.06, so k = 4 and the window is 9 pixels. Three passes
  // then spread by 12 pixels, which still fits the margin of 16.
  const int k = std::max(1, static_cast<int>(std::lround(0.58 * b)));
  // Indexes past the border repeat the border pixel, so the window stays 2k + 1 wide and the
  // divisor holds at the edges.
  const auto at = [side](int i) { return std::clamp(i, 0, side - 1); };
  std::vector<double> scratch(grid.size());
  // Each pass blurs rows into scratch and then columns back into the grid. The second buffer is
  // needed because later sums must read values that have not been blurred yet. Three box blurs
  // come close to a Gaussian.
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        double sum = 0;
        for (int i = -k; i <= k; ++i) sum += grid[y * side + at(x + i)];
        scratch[y * side + x] = sum / (2 * k + 1);
      }
    }
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        double sum = 0;
        for (int i = -k; i <= k; ++i) sum += scratch[at(y + i) * side + x];
        grid[y * side + x] = sum / (2 * k + 1);
      }
    }
  }
  // The values stay unrounded here; the test rounds them when it compares.
  for (double& v : grid) v = std::clamp(alpha * v, 0.0, 1.0) * 255;
  return grid;
}

TEST_F(DrawingKitTest, ShadowBitmapsFollowTheRecipe) {
  DrawingResources& resources = Drawing();
  const D2D1_RENDER_TARGET_PROPERTIES properties{D2D1_RENDER_TARGET_TYPE_DEFAULT,
                                                 {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE},
                                                 96, 96, D2D1_RENDER_TARGET_USAGE_NONE, D2D1_FEATURE_LEVEL_DEFAULT};
  // A target for a window that is never shown: the bitmaps only need its factory.
  const D2D1_HWND_RENDER_TARGET_PROPERTIES hwnd{reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x4243)), {1, 1},
                                                D2D1_PRESENT_OPTIONS_NONE};
  ASSERT_EQ(resources.factory->CreateHwndRenderTarget(properties, hwnd, &resources.panelTarget), S_OK);
  EXPECT_EQ(MakeShadowBitmap(14, 0, RGB(0, 0, 0), 0.3f), nullptr);  // no blur, no bitmap

  struct Case {
    int radius;
    int blur;
    float alpha;
  };
  // The cases run from a faint shadow, whose peak at alpha 0.055 is about byte 14, to full alpha
  // with the smallest blur.
  for (const Case& c : {Case{14, 7, 0.30f}, Case{9, 5, 0.26f}, Case{21, 11, 0.055f}, Case{8, 1, 1.0f}}) {
    SCOPED_TRACE(std::to_string(c.radius) + "/" + std::to_string(c.blur));
    // The returned pointer is stored straight into the empty ComPtr, which takes over its
    // reference without adding one, so the bitmap is released at the end of the round.
    ComPtr<ID2D1Bitmap> bitmap;
    *bitmap.GetAddressOf() = MakeShadowBitmap(c.radius, c.blur, RGB(255, 255, 255), c.alpha);
    ASSERT_TRUE(bitmap);
    int side = 0;
    const std::vector<double> expected = ShadowRecipe(c.radius, c.blur, c.alpha, side);
    ASSERT_EQ(bitmap->GetPixelSize().width, static_cast<UINT32>(side));

    // White premultiplied over black leaves each channel at the alpha byte.
    BITMAPINFO info{};
    // The negative height makes the rows run from top to bottom, so pixel i of the DIB is element
    // i of the expected grid.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), side, -side, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(dc, dib);
    const RECT all{0, 0, side, side};
    ASSERT_EQ(resources.dcTarget->BindDC(dc, &all), S_OK);
    resources.dcTarget->BeginDraw();
    const D2D1_COLOR_F black{0, 0, 0, 1};
    resources.dcTarget->Clear(&black);
    // Nearest-neighbour sampling at opacity 1 keeps the bitmap's own values, where smoothing would
    // blend neighbouring pixels.
    resources.dcTarget->DrawBitmap(bitmap.Get(), nullptr, 1, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, nullptr);
    // Direct2D reports drawing errors at EndDraw, so this check covers the Clear and DrawBitmap
    // calls as well.
    ASSERT_EQ(resources.dcTarget->EndDraw(nullptr, nullptr), S_OK);
    int worst = 0;
    for (int i = 0; i < side * side; ++i) {
      // With 32 bits per pixel the first byte is blue; any colour channel would do for a white
      // shadow.
      const int got = static_cast<const BYTE*>(bits)[i * 4];
      worst = std::max(worst, std::abs(got - static_cast<int>(std::lround(expected[i]))));
    }
    // One step of difference is allowed, since the bitmap's arithmetic may round differently from
    // the doubles.
    EXPECT_LE(worst, 1);
    // The DC goes first, because GDI does not delete a bitmap that is still selected into one.
    DeleteDC(dc);
    DeleteObject(dib);
  }
}

TEST_F(DrawingKitTest, MeasuredTextGrowsWithTrailingSpace) {
  IDWriteTextFormat* body = TextFormat(TextFormatId::FontBody);
  EXPECT_EQ(MeasureText(u"", body), 0);
  // DirectWrite's plain layout width leaves out trailing spaces, so a measurement based on it
  // would return the same width for both texts.
  EXPECT_GT(MeasureText(u"Copy  ", body), MeasureText(u"Copy", body) + 4);
  // A missing format measures as 0 instead of failing.
  EXPECT_EQ(MeasureText(u"Copy", nullptr), 0);
}

}  // namespace
}  // namespace brindle
