/*
 * Resolves each colour role to one COLORREF, from a table of light and dark values or from the
 * system colours. The drawing code reads the result through CurrentSetupTheme, which changes only
 * when a freshly loaded theme is assigned to it, as happens at window creation.
 */
#include "setup/window/setup_theme.h"

#include "panel/drawing/user_settings.h"

namespace brindle {
namespace {

// COLORREF keeps red in the low byte, so the table's 0x347CF3 becomes 0x00F37C34.
constexpr COLORREF Hex(DWORD rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

constexpr int kNoSystemColour = -1;

struct RoleColours {
  int sysIndex;  // kNoSystemColour: the same in high contrast
  DWORD light;   // #RRGGBB
  DWORD dark;
};

// In the order of SetupColour.
constexpr RoleColours kRoles[kSetupColourCount] = {
    {COLOR_WINDOW, 0xFAFAFC, 0x1C1C1E},     {COLOR_WINDOW, 0xFFFFFF, 0x262629},
    {COLOR_WINDOWTEXT, 0x181B21, 0xF2F2F5}, {COLOR_WINDOWTEXT, 0x707681, 0x9A9AA2},
    {COLOR_WINDOWTEXT, 0xE8EAEE, 0x38383C}, {COLOR_HIGHLIGHT, 0x347CF3, 0x428AFF},
    {kNoSystemColour, 0xFFFFFF, 0xFFFFFF},  {COLOR_WINDOW, 0xECF3FF, 0x263246},
    {COLOR_WINDOW, 0xF5F6F9, 0x323237},     {COLOR_WINDOWTEXT, 0x34C759, 0x44D66A},
    {COLOR_WINDOWTEXT, 0xD67618, 0xF5A63E},
};

}  // namespace

SetupTheme LoadSetupTheme() {
  SetupTheme theme;
  // The structure's size must be filled in, or SystemParametersInfoW rejects the call.
  HIGHCONTRASTW contrast{sizeof(HIGHCONTRASTW), 0, nullptr};
  theme.highContrast = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                       (contrast.dwFlags & HCF_HIGHCONTRASTON);
  // High contrast rules out dark, so a role without a system colour then takes its light value.
  theme.dark = !theme.highContrast && ReadAppsUseLightTheme().value_or(1) == 0;
  for (int i = 0; i < kSetupColourCount; ++i) {
    const RoleColours& role = kRoles[i];
    if (theme.highContrast && role.sysIndex != kNoSystemColour) {
      theme.palette[i] = GetSysColor(role.sysIndex);
    } else {
      theme.palette[i] = Hex(theme.dark ? role.dark : role.light);
    }
  }
  return theme;
}

// Until a loaded theme is assigned, the palette is all zeros, which draws as black.
SetupTheme& CurrentSetupTheme() {
  static SetupTheme theme;
  return theme;
}

}  // namespace brindle
