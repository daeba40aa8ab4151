// Making the virtual display appear at a size and go away again. Every path that changes the
// desktop's topology snapshots the physical monitors' modes first and puts them back before it
// returns, whatever the outcome: attaching or reloading a display can make the system rearrange
// them. The calls block (a reload waits up to 10 s in all) and keep no state between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows.h"

namespace brindle {

// The longest a reload of the driver may take to show the display, measured from the reload.
constexpr std::chrono::milliseconds kVirtualDisplayWait{10000};

struct PhysicalDisplayMode {
  std::u16string gdiName;
  DEVMODEW mode{};
};
using PhysicalModeSnapshot = std::vector<PhysicalDisplayMode>;

PhysicalModeSnapshot SnapshotPhysicalDisplayModes();
void RestorePhysicalDisplayModes(const PhysicalModeSnapshot& snapshot);

// Sizes are clamped to 640..5120 x 480..2880 (doubled first with hiDPI) and made even.
bool SetVirtualDisplayMode(int width, int height, bool hiDPI, std::string* error);
bool RemoveVirtualDisplays(std::string* error);

// The steps, for the installer and the tests.
bool ApplyVirtualDisplayMode(const std::u16string& gdiName, int width, int height, std::uint32_t wantedRefresh);
bool AttachVirtualDisplay(const std::u16string& gdiName, int width, int height,
                          std::chrono::steady_clock::time_point deadline);
bool WaitForVirtualDisplay(int width, int height, std::chrono::milliseconds timeout, bool reloaded, bool waitDetach,
                           bool& sawDevice, std::uint32_t wantedRefresh);
bool DetachDisplaysViaDisplayConfig(const std::vector<std::u16string>& gdiNames);
// The size a request becomes.
int ClampVirtualWidth(int width, bool hiDPI);
int ClampVirtualHeight(int height, bool hiDPI);

}  // namespace brindle
