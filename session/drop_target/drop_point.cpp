// The browser's coordinates as a pixel of one display.
#include <algorithm>
#include <cmath>
#include <vector>

#include "capture/displays/display_list.h"
#include "platform/base/c_locale_number.h"
#include "session/drop_target/drop_target.h"

namespace brindle {

bool ParseStrictDouble(const std::string& text, double& out) {
  if (text.empty()) return false;
  const platform::CLocaleDouble parsed = platform::StrtodCLocale(text.c_str());
  // The number must end exactly where the text does: "0.5px" stops after three characters and is
  // refused. The output is left unchanged on failure.
  if (parsed.end == text.c_str() || parsed.end != text.c_str() + text.size()) return false;
  if (!std::isfinite(parsed.value)) return false;
  out = parsed.value;
  return true;
}

RECT DisplayRectFor(const std::string& displayId) {
  const std::vector<DisplayInfo> displays = EnumerateDisplays();
  if (!displayId.empty()) {
    for (const DisplayInfo& display : displays) {
      if (display.id == displayId) return display.desktopRect;
    }
  }
  // An id that matches no display is treated like an empty one.
  for (const DisplayInfo& display : displays) {
    if (display.primary) return display.desktopRect;
  }
  if (!displays.empty()) return displays.front().desktopRect;
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

POINT DisplayPointToPixel(double x, double y, const RECT& rect) {
  // The right edge is exclusive, hence width - 1. For a display from 1920 to 3840, x = 1 gives
  // 1920 + 1919 = 3839, its last pixel, and x = 0.5 gives 1920 + 960 = 2880. Callers must rule out
  // NaN, which clamp passes through.
  const double width = std::max<LONG>(1, rect.right - rect.left);
  const double height = std::max<LONG>(1, rect.bottom - rect.top);
  // std::round rounds half away from zero.
  const double px = rect.left + std::round((width - 1) * std::clamp(x, 0.0, 1.0));
  const double py = rect.top + std::round((height - 1) * std::clamp(y, 0.0, 1.0));
  return POINT{static_cast<LONG>(px), static_cast<LONG>(py)};
}

}  // namespace brindle
