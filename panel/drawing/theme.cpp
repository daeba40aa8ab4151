// The colour theme: high contrast from the system, light or dark from the user's app setting.
// The Windows accent colour is not read: the accent is fixed per theme.
#include <algorithm>

#include "panel/drawing/drawing_resources.h"
#include "panel/drawing/user_settings.h"
#include "platform/dwmapi/dwmapi.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// LoadPanelTheme styles the frame of this window. While it is null the palette and brush are still
// built and only the frame calls are skipped, so a window set later needs another load.
HWND themedWindow = nullptr;

// COLORREF keeps red in the low byte, the reverse of #RRGGBB: 0x347CF3 becomes 0x00F37C34.
constexpr COLORREF Hex(DWORD rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

struct RoleColours {
  int sysIndex;
  DWORD light;  // #RRGGBB
  DWORD dark;
};

// In the order of PaletteRole.
constexpr RoleColours kRoles[kPaletteRoleCount] = {
    {COLOR_WINDOW, 0xFAFAFC, 0x1C1C1E},          {COLOR_WINDOW, 0xFFFFFF, 0x262629},
    {COLOR_WINDOWTEXT, 0x181B21, 0xF2F2F5},      {COLOR_WINDOWTEXT, 0x707681, 0x9A9AA2},
    {COLOR_WINDOWTEXT, 0xE8EAEE, 0x38383C},      {COLOR_WINDOWTEXT, 0xEEF0F4, 0x323236},
    {COLOR_HIGHLIGHT, 0x347CF3, 0x428AFF},       {COLOR_HIGHLIGHT, 0x2C74EC, 0x5898FF},
    {COLOR_HIGHLIGHTTEXT, 0xFFFFFF, 0xFFFFFF},   {COLOR_WINDOW, 0xECF3FF, 0x263246},
    {COLOR_WINDOWTEXT, 0x34C759, 0x44D66A},      {COLOR_WINDOW, 0xEAF7ED, 0x1E3024},
    {COLOR_WINDOWTEXT, 0x343E48, 0xB4E2C0},      {COLOR_WINDOW, 0xF7F8FB, 0x2E2E32},
    {COLOR_WINDOW, 0xF5F6F9, 0x323237},          {COLOR_WINDOW, 0xECEEF2, 0x262629},
    {COLOR_WINDOW, 0xFFFFFF, 0x3C3C41},          {COLOR_WINDOWTEXT, 0xD67618, 0xF5A63E},
};

}  // namespace

void SetThemedWindow(HWND window) { themedWindow = window; }

// A missing setting counts as 100 percent, and the clamp bounds what the registry holds: 150 stays
// 150, 50 becomes 100 and 300 becomes 225.
void LoadTextScale() { SetTextScale(std::clamp(static_cast<int>(ReadTextScaleFactor().value_or(100)), 100, 225)); }

// Can run again after a settings change. The palette is filled before the brush and the caption,
// because both take their colour from its Background entry.
void LoadPanelTheme() {
  PanelTheme& theme = Theme();
  HIGHCONTRASTW contrast{sizeof(HIGHCONTRASTW), 0, nullptr};
  theme.highContrast =
      SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) && (contrast.dwFlags & HCF_HIGHCONTRASTON);
  // Without a stored value the apps count as light.
  const DWORD lightTheme = ReadAppsUseLightTheme().value_or(1);
  // High contrast wins over the user's dark setting, so the two flags are not both true.
  theme.dark = lightTheme == 0 && !theme.highContrast;
  for (int i = 0; i < kPaletteRoleCount; ++i) {
    theme.palette[i] = ThemeColor(kRoles[i].sysIndex, Hex(kRoles[i].light), Hex(kRoles[i].dark));
  }
  // Frees the brush of the previous load, which would otherwise leak a GDI object each time. A
  // copy of the old handle is invalid from here on.
  if (theme.backgroundBrush != nullptr) DeleteObject(theme.backgroundBrush);
  theme.backgroundBrush = CreateSolidBrush(Palette(PaletteRole::Background));
  if (themedWindow != nullptr) {
    const BOOL dark = theme.dark ? TRUE : FALSE;
    // The results of these calls are ignored: where Windows does not know an attribute, the frame
    // keeps its usual look.
    DwmSetWindowAttribute(themedWindow, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark);
    const DWORD corner = DWMWCP_ROUND;
    DwmSetWindowAttribute(themedWindow, DWMWA_WINDOW_CORNER_PREFERENCE, &corner, sizeof corner);
    // In high contrast the caption goes back to the system's colour; otherwise it blends into the
    // panel background.
    const DWORD caption = theme.highContrast ? DWMWA_COLOR_DEFAULT : Palette(PaletteRole::Background);
    DwmSetWindowAttribute(themedWindow, DWMWA_CAPTION_COLOR, &caption, sizeof caption);
  }
}

}  // namespace brindle
