// Pointer positions and wheel deltas as the browser sends them, in Windows' terms.
#pragma once

#include <cstdint>

#include "foundation/json_value.h"

namespace brindle {

// A fraction (clamped to 0..1) of the span low..high (high exclusive) as SendInput's absolute
// coordinate 0..65535 over the virtual desktop (origin, size: the SM_*VIRTUALSCREEN metrics).
// The last pixel of the span is high - 1, so a fraction of 1 never lands on the next display.
std::int32_t MoveToDisplayFraction(double fraction, std::int32_t low, std::int32_t high, std::int32_t origin,
                                   std::int32_t size);
// The same for a JSON number; anything that is not a number counts as 0.
std::int32_t MoveToDisplayFractionJson(JsonRef fraction, std::int32_t low, std::int32_t high, std::int32_t origin,
                                       std::int32_t size);
// A browser wheel delta as a Windows one: clamped to +-2000 and truncated.
std::int32_t WheelDelta(double delta);
// The signed 32-bit distance of seq after last, without overflow.
std::int32_t SequenceDistance(std::uint32_t seq, std::uint32_t last);

}  // namespace brindle
