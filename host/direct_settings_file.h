// The Direct Network settings as the host reads them at start: the member "directNetwork" of the
// machine-wide settings.json (C:\ProgramData\Brindle\settings.json). Until the settings store
// lands, the host only reads the file; saving reports that it is not available.
#pragma once

#include <string>

#include "network/direct_network_settings.h"

namespace brindle {

DirectNetworkSettings LoadDirectSettings();
bool SaveDirectSettings(const DirectNetworkSettings& settings, std::string* error);

}  // namespace brindle
