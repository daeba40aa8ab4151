// The stored settings of the Direct Network listener (on or off, port, passcode), the rule for
// a usable port, and the passcode's creation and comparison.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/json_value.h"

namespace brindle {

constexpr std::uint16_t kDefaultDirectPort = 7444;

struct DirectNetworkSettings {
  bool enabled = false;
  std::uint16_t port = kDefaultDirectPort;
  std::string token;  // The passcode: 32 lower-case hexadecimal digits once generated.
};

// 1024 to 65535, except the Tailscale HTTPS port 7443 and the loopback API port 17581.
bool IsValidDirectPort(int port);
// 16 bytes of the system generator as 32 lower-case hexadecimal digits; empty with
// "Failed to generate random token" when the generator fails.
std::string GenerateDirectToken(std::string* error = nullptr);
// Constant time over the passcode's length; an empty given text never matches.
bool DirectTokensEqual(std::string_view given, std::string_view passcode);

// The settings held by the member "directNetwork" of a settings object; defaults for any other
// shape, and the default port for a stored port that IsValidDirectPort refuses.
DirectNetworkSettings DirectSettingsFromJson(JsonRef settingsObject);
// Replaces the member "directNetwork" by {"enabled", "port", "token"}.
void StoreDirectSettingsInJson(JsonRef settingsObject, const DirectNetworkSettings& settings);

// Through the settings store (settings.json).
DirectNetworkSettings LoadDirectSettings();
bool SaveDirectSettings(const DirectNetworkSettings& settings, std::string* error);

}  // namespace brindle
