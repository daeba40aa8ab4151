// The displays the host can capture, built fresh on every call in DXGI's order of adapters and
// outputs (the first entry is the first attached output of the first adapter), with a GDI
// fall-back when DXGI lists none. Free of shared state; any thread.
#pragma once

#include <vector>

#include "capture/displays/display_info.h"

namespace brindle {

// Empty when DXGI fails (callers treat that as no display at all).
std::vector<DisplayInfo> EnumerateDisplays();
std::vector<DisplaySource> QueryActiveDisplaySources();

// The monitor callback of the GDI fall-back: appends one entry per non-empty monitor to the
// vector of DisplayInfo behind `data`; always continues.
BOOL AddGdiMonitorDisplay(HMONITOR monitor, HDC, LPRECT, LPARAM data);

// The id of a GDI name: each UTF-16 unit narrowed to its low byte, cut after the last backslash.
std::string DisplayIdFromGdiName(const std::u16string& gdiName);

}  // namespace brindle
