// Finding the virtual display driver and its display among the machine's display devices.
#pragma once

#include <cstdint>
#include <string>

namespace brindle {

// A present display-class device whose hardware ids name the driver ("root\mttvdd", "mttvdd").
bool IsVirtualDisplayDriverInstalled();
// The display device of that GDI name is the driver's (its DeviceString or DeviceID says so).
bool IsVirtualDisplayDevice(const std::u16string& gdiName);
// The first such device, with attachedOnly only one on the desktop; empty for none.
std::u16string FindVirtualDisplayDevice(bool attachedOnly);
// Another attached display shows the same place of the desktop (a duplicated topology).
bool IsDisplayMirrored(const std::u16string& gdiName);
// The attached virtual display's refresh rate; 0 for none, an unreadable mode or below 2 Hz.
std::uint32_t GetDisplayRefreshRate();
// How many display devices are attached to the desktop.
int CountAttachedDisplays();

}  // namespace brindle
