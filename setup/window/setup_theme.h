// The setup window's colours: light, dark or the system's high-contrast colours.
#pragma once

#include <array>

#include "platform/windows.h"

namespace brindle {

// In the order LoadSetupTheme fills them.
enum class SetupColour {
  Background,
  Surface,  // cards, toggles
  Text,
  SecondaryText,
  Border,
  Accent,
  OnAccent,
  AccentTint,     // the pressed language button
  SubtleSurface,  // the hovered language button
  Success,
  Warning,
};
inline constexpr int kSetupColourCount = 11;

struct SetupTheme {
  bool highContrast = false;
  bool dark = false;
  std::array<COLORREF, kSetupColourCount> palette{};
  COLORREF operator[](SetupColour role) const { return palette[static_cast<int>(role)]; }
};

// High contrast from SPI_GETHIGHCONTRAST; otherwise light unless the user's "AppsUseLightTheme"
// is 0 (light when it is missing). In high contrast every role but on-accent takes its system
// colour.
SetupTheme LoadSetupTheme();

// The theme the window was last themed with; UI thread only.
SetupTheme& CurrentSetupTheme();

}  // namespace brindle
