// The identity of a display mode, and which modes a monitor may switch to without changing its
// colour depth, orientation or flags or dropping to a worse refresh rate.
#pragma once

#include <cstdint>

#include "platform/windows.h"

namespace brindle {

struct DisplayModeKey {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frequency = 0;
  std::uint32_t bitsPerPel = 0;
  std::uint32_t orientation = 0;
  std::uint32_t flags = 0;

  bool operator==(const DisplayModeKey&) const = default;
};

DisplayModeKey ReadDisplayModeKey(const DEVMODEW& mode);

// Same depth, orientation and flags, and the same refresh or one of at least min(current, 60)
// (a current rate below 2 counts as 60).
bool IsCompatibleDisplayMode(const DEVMODEW& candidate, const DEVMODEW& current);

// The refresh a mode is chosen near: the current one, or 60 when the display reports below 2.
std::uint32_t EffectiveRefreshRate(const DEVMODEW& mode);

}  // namespace brindle
