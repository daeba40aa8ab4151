// Between the display-settings calls (display_settings.cpp) and their X back end
// (display_settings_xrandr.cpp): plain records of the outputs and of the changes to make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/windef.h"

namespace brindle::platform {

struct OutputMode {
  DWORD width = 0;  // as the output shows it: swapped for a quarter turn
  DWORD height = 0;
  DWORD frequency = 0;
  DWORD flags = 0;  // DM_INTERLACED
  std::uint64_t serverMode = 0;  // the back end's name for the mode
};

struct DisplayOutput {
  std::u16string gdiName;     // \\.\DISPLAYn
  std::string outputName;     // the X output ("DUMMY0", "HDMI-1")
  std::string monitorId;      // EDID maker and product ("ABC1234"), empty without EDID
  bool attached = false;
  bool primary = false;
  LONG x = 0;
  LONG y = 0;
  DWORD orientation = 0;  // DMDO_*
  DWORD bitsPerPel = 32;
  std::vector<OutputMode> modes;  // in the output's order
  int current = -1;               // index into modes; -1 while the output is off
};

struct OutputChange {
  std::u16string gdiName;
  bool detach = false;
  int mode = -1;  // index into the output's modes
  LONG x = 0;
  LONG y = 0;
  DWORD orientation = 0;
};

// Every output as the calls list them; empty without an X display.
std::vector<DisplayOutput> ReadDisplayOutputs();
// Makes the changes in one step (the screen grows or shrinks to hold the new layout); false when
// the server refused one, after the old layout was put back. `refuseNewLayout` (the test seam)
// has the server refuse the new layout once the changed outputs went dark.
bool ApplyOutputChanges(const std::vector<OutputChange>& changes, bool refuseNewLayout = false);

}  // namespace brindle::platform
