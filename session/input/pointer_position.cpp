/*
 * Stateless arithmetic that turns browser fractions, wheel deltas and sequence numbers into the
 * bounded integers the injector works with.
 */
#include "session/input/pointer_position.h"

#include <algorithm>
#include <cmath>

namespace brindle {

std::int32_t MoveToDisplayFraction(double fraction, std::int32_t low, std::int32_t high, std::int32_t origin,
                                   std::int32_t size) {
  // NaN is replaced first because clamp would return it unchanged.
  const double f = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
  const double pixel = low + (static_cast<double>(high) - low - 1) * f;
  // For a display at 1920..3840 on a desktop of origin 0 and size 3840, fraction 0 gives 32776 and
  // fraction 1 gives 65535. The max keeps the divisor from reaching 0.
  const double absolute = (pixel - origin) * 65535.0 / std::max(1.0, static_cast<double>(size) - 1);
  return static_cast<std::int32_t>(std::clamp(absolute, 0.0, 65535.0));
}

std::int32_t MoveToDisplayFractionJson(JsonRef fraction, std::int32_t low, std::int32_t high, std::int32_t origin,
                                       std::int32_t size) {
  const double f = IsJsonNumber(fraction) ? ReadJsonDouble(fraction, 0.0) : 0.0;
  return MoveToDisplayFraction(f, low, high, origin, size);
}

std::int32_t WheelDelta(double delta) { return static_cast<std::int32_t>(std::clamp(delta, -2000.0, 2000.0)); }

// Holds across the wrap: 1 after 0xFFFFFFFF is 2.
std::int32_t SequenceDistance(std::uint32_t seq, std::uint32_t last) {
  // Unsigned subtraction, then the two's-complement reading: no signed overflow.
  return static_cast<std::int32_t>(seq - last);
}

}  // namespace brindle
