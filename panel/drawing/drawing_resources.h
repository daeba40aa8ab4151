// The panel's drawing kit: the Direct2D and DirectWrite factories and targets, the scale from
// device-independent pixels (DIP) to pixels (window DPI times the Windows text scale), the colour
// theme, the text formats and the soft-shadow bitmaps. Every render target is created at 96 DPI,
// so one Direct2D unit is one pixel and the kit scales by itself. UI thread only.
#pragma once

#include <array>
#include <string>

#include "platform/d2d1/d2d1.h"
#include "platform/dwrite/dwrite.h"
#include "platform/gdi32/wingdi.h"

namespace brindle {

// In the order the theme loader fills them.
enum class PaletteRole {
  Background,
  Surface,
  Text,
  TextMuted,
  Border,
  Divider,
  Accent,
  AccentHover,
  OnAccent,
  AccentTint,
  Success,
  SuccessTint,
  SuccessText,
  RowHover,
  ControlHover,
  TabTrack,
  TabThumb,
  Warning,
};
constexpr int kPaletteRoleCount = 18;

enum class TextFormatId {
  FontBody,
  FontBodyMedium,
  FontBodySemibold,
  FontSmall,
  FontTitle,
  FontRowTitle,
  FontMono,
  FontTab,
  FontTabSelected,
};
constexpr int kTextFormatCount = 9;

enum class ShadowId { ShadowCard, ShadowAccent, ShadowSuccess, ShadowSmall };
constexpr int kShadowCount = 4;

struct DrawingResources {
  ID2D1Factory* factory = nullptr;
  ID2D1DCRenderTarget* dcTarget = nullptr;
  ID2D1HwndRenderTarget* panelTarget = nullptr;
  bool panelPainting = false;
  IDWriteFactory* writeFactory = nullptr;
  std::array<IDWriteTextFormat*, kTextFormatCount> textFormats{};
  std::array<ID2D1Bitmap*, kShadowCount> shadows{};
  int shadowKeyScale = 0;  // dpi x textScale of the last shadow build
  bool shadowKeyDark = false;
};

struct PanelTheme {
  bool highContrast = false;
  bool dark = false;
  std::array<COLORREF, kPaletteRoleCount> palette{};
  HBRUSH backgroundBrush = nullptr;  // for the GDI-drawn popups
};

DrawingResources& Drawing();
PanelTheme& Theme();
COLORREF Palette(PaletteRole role);
IDWriteTextFormat* TextFormat(TextFormatId id);

// Scale state: textScale in percent (100 to 225) and the window's dpi.
int TextScale();
void SetTextScale(int percent);
int Dpi();
void SetDpi(int dpi);

// MulDiv(n, textScale x dpi, 9600).
int ScaleDip(int n);
// textScale x dpi x n / 9600.
float ScaleDipF(float x);

D2D1_COLOR_F ColorFromBgr(COLORREF color, float alpha);
// Per channel round(a + (b - a) x t).
COLORREF BlendColor(float t, COLORREF a, COLORREF b);
// The system colour in high contrast, else the light or the dark value.
COLORREF ThemeColor(int sysIndex, COLORREF light, COLORREF dark);

// panelTarget while the panel window paints, else dcTarget.
ID2D1RenderTarget* CurrentRenderTarget();
// A brush on the current target; null when there is none or creation failed. The caller releases.
ID2D1SolidColorBrush* MakeSolidBrush(COLORREF color, float alpha);

// B8G8R8A8_UNORM, alpha ignored, 96 DPI: every target of the kit.
D2D1_RENDER_TARGET_PROPERTIES KitRenderTargetProperties();
void EnsureD2DResources();
void ApplyTextRenderingParams();
void LoadTextScale();
void LoadPanelTheme();
std::u16string ChooseUiFontFamily();
const std::u16string& UiFontFamily();
// The DirectWrite locale of a UI language code; empty for an unknown code.
std::u16string UiLanguageToLocale(const std::string& language);
void InitPanelTypography();
IDWriteTextFormat* MakeTextFormat(const std::u16string& family, const std::u16string& locale, float sizeDip,
                                  DWRITE_FONT_WEIGHT weight);
void ReleaseD2DResources();

// The window the theme's DWM attributes go to; null while there is none.
void SetThemedWindow(HWND window);

}  // namespace brindle
