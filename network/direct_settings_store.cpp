#include "network/direct_network_settings.h"

#include "foundation/settings_store.h"

namespace brindle {

DirectNetworkSettings LoadDirectSettings() {
  const JsonValue settings = LoadSettings();
  return DirectSettingsFromJson(settings);
}

bool SaveDirectSettings(const DirectNetworkSettings& settings, std::string* error) {
  return SaveSettings([&](JsonRef root) { StoreDirectSettingsInJson(root, settings); }, error);
}

}  // namespace brindle
