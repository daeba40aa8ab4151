// MonitorFromPoint over the display topology's GDI monitors.
#include <cstdint>
#include <limits>

#include "platform/user32/display_topology.h"
#include "platform/user32/winuser_cursor.h"

using namespace brindle::platform;

namespace {

// Squared distance from a point to a rectangle (0 inside); right and bottom are exclusive.
std::int64_t DistanceSquared(const RECT& rect, POINT point) {
  auto axis = [](LONG value, LONG low, LONG high) -> std::int64_t {
    if (value < low) return static_cast<std::int64_t>(low) - value;
    if (value >= high) return static_cast<std::int64_t>(value) - (high - 1);
    return 0;
  };
  const std::int64_t dx = axis(point.x, rect.left, rect.right);
  const std::int64_t dy = axis(point.y, rect.top, rect.bottom);
  return dx * dx + dy * dy;
}

}  // namespace

HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags) {
  const DisplayTopology topology = CurrentDisplayTopology();
  std::size_t nearest = topology.monitors.size();
  std::int64_t nearestDistance = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < topology.monitors.size(); ++i) {
    const std::int64_t distance = DistanceSquared(topology.monitors[i].rect, pt);
    if (distance == 0) return MonitorHandle(i);
    if (distance < nearestDistance) {
      nearestDistance = distance;
      nearest = i;
    }
  }
  if (dwFlags == MONITOR_DEFAULTTONEAREST && nearest < topology.monitors.size()) return MonitorHandle(nearest);
  if (dwFlags == MONITOR_DEFAULTTOPRIMARY) {
    for (std::size_t i = 0; i < topology.monitors.size(); ++i) {
      if (topology.monitors[i].primary) return MonitorHandle(i);
    }
    if (!topology.monitors.empty()) return MonitorHandle(0);
  }
  return nullptr;
}
