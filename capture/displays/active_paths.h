// The active paths of the display configuration, read as the display list and the SDR white
// level both need them.
#pragma once

#include <string>
#include <vector>

#include "platform/windows.h"

namespace brindle {

// QDC_ONLY_ACTIVE_PATHS; up to 3 attempts while the configuration changes under the query.
// Empty on any other failure or without paths.
std::vector<DISPLAYCONFIG_PATH_INFO> ReadActiveDisplayPaths();
// The path's source GDI name; empty when the query fails.
std::u16string PathSourceName(const DISPLAYCONFIG_PATH_INFO& path);

}  // namespace brindle
