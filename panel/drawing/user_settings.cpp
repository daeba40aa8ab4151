#include "panel/drawing/user_settings.h"

namespace brindle {

std::optional<DWORD> ReadTextScaleFactor() { return std::nullopt; }
std::optional<DWORD> ReadAppsUseLightTheme() { return std::nullopt; }

}  // namespace brindle
