// The two per-user Windows settings the theme reads from HKCU: nothing when the value is absent
// or unreadable.
#pragma once

#include <optional>

#include "platform/base/win_types.h"

namespace brindle {

// "Software\Microsoft\Accessibility" "TextScaleFactor" (REG_DWORD).
std::optional<DWORD> ReadTextScaleFactor();
// "Software\Microsoft\Windows\CurrentVersion\Themes\Personalize" "AppsUseLightTheme" (REG_DWORD).
std::optional<DWORD> ReadAppsUseLightTheme();

}  // namespace brindle
