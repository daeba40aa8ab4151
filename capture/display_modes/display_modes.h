// Physical display modes: the resolutions a monitor can switch to, a change of resolution that
// keeps depth, orientation, flags and (as nearly as it can) the refresh rate, and the undo of
// every change this host made (display_mode_record.h). Changes are dynamic only: what Windows
// stores as the monitor's mode stays the user's.
#pragma once

#include <optional>
#include <string>

#include "capture/displays/display_info.h"
#include "foundation/json_value.h"

namespace brindle {

// The mode the display shows now; nothing with "Display is no longer available".
std::optional<DEVMODEW> GetCurrentDisplayMode(const DisplayInfo& display, std::string* error);
// The monitor's device interface id, which outlives changes of the GDI name; empty when unknown.
std::u16string GetMonitorDeviceInterfaceId(const DisplayInfo& display);

// Appends {"width", "height"} per selectable resolution, largest first.
bool WriteDisplayModesJson(JsonRef array, const DisplayInfo& display, std::string* error);
// False without a message when no compatible mode has that size or the change was refused.
bool SetDisplayResolution(const DisplayInfo& display, int width, int height, std::string* error);
// Puts back the mode the monitor had before this host's first change; true when there is
// nothing to restore. A stale record (the mode changed since) is dropped untouched.
bool RestoreDisplayMode(const DisplayInfo& display);
// Whether a restore would change the mode: a record whose applied mode is the current one.
bool CanRestoreDisplayMode(const DisplayInfo& display);

}  // namespace brindle
