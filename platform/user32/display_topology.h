// The displays of the machine as the display stand-ins (DXGI, user32 monitors, the display
// configuration, shcore's DPI) see them, read afresh on every call. By default they are the X
// display's RandR monitors (display_topology_xrandr.cpp): one hardware adapter with a fixed LUID,
// one attached output per monitor in RandR's order, named \\.\DISPLAYn after
// its place among the server's outputs. A fixture in the machine
// model, "displays/fixture", replaces them with what one X server cannot show, one item a line:
//   adapter <luidLow> <vendorId> <software 0|1> <description...>
//   output <name> <left> <top> <right> <bottom> <attached 0|1> <rotation> <hdr 0|1> <refreshHz> <dpi> <primary 0|1>
//   monitor <name> <left> <top> <right> <bottom> <refreshHz> <dpi> <primary 0|1>   (GDI only)
//   path <sourceName> <sourceLuidLow> <targetLuidLow> <targetId> <sdrWhiteLevel>
//   fail <step> <hresult> [<call index>]
// An output belongs to the adapter line above it. Without "path" lines every attached output
// is one active path of its own adapter. "displays/config-changes" holds how many more times
// the display configuration changes between its size query and its query.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/advapi32/securitybaseapi.h"
#include "platform/base/windef.h"

namespace brindle::platform {

struct TopologyOutput {
  std::u16string name;  // \\.\DISPLAYn
  RECT rect{};
  bool attached = true;
  int rotation = 1;  // DXGI_MODE_ROTATION
  bool hdr = false;
  std::uint32_t refreshHz = 0;
  std::uint32_t dpi = 96;
  bool primary = false;
};

struct TopologyAdapter {
  std::u16string description;
  std::uint32_t vendorId = 0;
  LUID luid{};
  bool software = false;
  std::vector<TopologyOutput> outputs;
};

struct TopologyPath {
  std::u16string sourceName;
  LUID sourceLuid{};
  LUID targetLuid{};
  std::uint32_t targetId = 0;
  std::uint32_t sdrWhiteLevel = 1000;
};

struct TopologyFailure {
  std::string step;
  std::int32_t hresult = 0;
  int callIndex = -1;  // -1: every call
};

struct DisplayTopology {
  std::vector<TopologyAdapter> adapters;
  std::vector<TopologyOutput> monitors;  // what GDI enumerates: attached outputs, then GDI-only ones
  std::vector<TopologyPath> paths;
  std::vector<TopologyFailure> failures;
};

DisplayTopology CurrentDisplayTopology();
// The failure the fixture sets for one call of a step (S_OK for none).
std::int32_t TopologyFailureFor(const DisplayTopology& topology, const std::string& step, int callIndex);
// Takes one pending configuration change; true when there was one.
bool TakeConfigurationChange();

// Monitor handles are 1-based indices into DisplayTopology::monitors.
HMONITOR MonitorHandle(std::size_t index);
const TopologyOutput* FindMonitor(const DisplayTopology& topology, HMONITOR monitor);
HMONITOR MonitorHandleByName(const DisplayTopology& topology, const std::u16string& name);

bool SameLuid(const LUID& a, const LUID& b);
bool SameDeviceName(const std::u16string& a, const std::u16string& b);

// The RandR source of the topology (XRandR of DISPLAY); empty without a display.
DisplayTopology ReadXrandrTopology();

}  // namespace brindle::platform
