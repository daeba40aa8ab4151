/*
 * Reduces a display mode to the six fields that identify it and decides whether one mode may
 * replace another. The key keeps the reported refresh rate as it is; a rate of 0 or 1 becomes 60
 * only in EffectiveRefreshRate.
 */
#include "capture/display_modes/display_mode_key.h"

#include <algorithm>

namespace brindle {
namespace {

// Displays that report 0 or 1 Hz use the hardware's default rate, which is 60 Hz in practice.
constexpr std::uint32_t kDefaultRefreshHz = 60;

}  // namespace

DisplayModeKey ReadDisplayModeKey(const DEVMODEW& mode) {
  return DisplayModeKey{mode.dmPelsWidth,  mode.dmPelsHeight,         mode.dmDisplayFrequency,
                        mode.dmBitsPerPel, mode.dmDisplayOrientation, mode.dmDisplayFlags};
}

std::uint32_t EffectiveRefreshRate(const DEVMODEW& mode) {
  return mode.dmDisplayFrequency < 2 ? kDefaultRefreshHz : mode.dmDisplayFrequency;
}

bool IsCompatibleDisplayMode(const DEVMODEW& candidate, const DEVMODEW& current) {
  if (candidate.dmBitsPerPel != current.dmBitsPerPel) return false;
  if (candidate.dmDisplayOrientation != current.dmDisplayOrientation) return false;
  if (candidate.dmDisplayFlags != current.dmDisplayFlags) return false;
  if (candidate.dmDisplayFrequency == current.dmDisplayFrequency) return true;
  // A current rate of 144 requires at least 60, and one of 50 at least 50. A candidate reporting 0
  // or 1 can pass only through the equality above.
  return candidate.dmDisplayFrequency >= std::min(EffectiveRefreshRate(current), kDefaultRefreshHz);
}

}  // namespace brindle
