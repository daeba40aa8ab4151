// The "direct" object of the host status and of POST "/api/direct": the listener's settings,
// the addresses to reach it and, for the local user only, the passcode and its share links.
#pragma once

#include <string>

#include "foundation/json_value.h"
#include "network/direct_network_settings.h"

namespace brindle {

// Members in this order: "enabled", "port", "addresses", "error" (when not empty), then with
// includeSecrets and a passcode "token" and "urls"; each address carries "shareUrl" only then.
void WriteDirectStatusJson(JsonRef object, const DirectNetworkSettings& settings, const std::string& error,
                           bool includeSecrets);
// A new object written with the secrets (the reply to the local settings route).
JsonValue DirectStatusJson(const DirectNetworkSettings& settings, const std::string& error);

}  // namespace brindle
