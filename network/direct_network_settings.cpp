#include "network/direct_network_settings.h"

#include "foundation/text.h"
#include "platform/bcrypt/bcrypt.h"

namespace brindle {
namespace {

constexpr int kTailscaleHttpsPort = 7443;
constexpr int kLoopbackApiPort = 17581;
constexpr std::size_t kTokenBytes = 16;  // 128 bits: out of reach of guessing over the network.

}  // namespace

bool IsValidDirectPort(int port) {
  return port >= 1024 && port <= 65535 && port != kTailscaleHttpsPort && port != kLoopbackApiPort;
}

std::string GenerateDirectToken(std::string* error) {
  UCHAR bytes[kTokenBytes];
  if (BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != STATUS_SUCCESS) {
    if (error) *error = "Failed to generate random token";
    return {};
  }
  return LowerHex(bytes, sizeof(bytes));
}

bool DirectTokensEqual(std::string_view given, std::string_view passcode) {
  if (given.empty() || given.size() != passcode.size()) return false;
  // Every byte is compared, so the time taken tells nothing about where the texts differ.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference = difference | static_cast<unsigned char>(given[i] ^ passcode[i]);
  }
  return difference == 0;
}

DirectNetworkSettings DirectSettingsFromJson(JsonRef settingsObject) {
  DirectNetworkSettings settings;
  const JsonRef member = GetJsonMember(settingsObject, "directNetwork");
  if (!IsJsonObject(member)) return settings;
  settings.enabled = ReadJsonBoolMember(member, "enabled", false);
  const std::int64_t port = ReadJsonInt64Member(member, "port", kDefaultDirectPort);
  settings.port = IsValidDirectPort(port >= 0 && port <= 65535 ? static_cast<int>(port) : 0)
                      ? static_cast<std::uint16_t>(port)
                      : kDefaultDirectPort;
  settings.token = ReadJsonStringMember(member, "token", "");
  return settings;
}

void StoreDirectSettingsInJson(JsonRef settingsObject, const DirectNetworkSettings& settings) {
  JsonValue member = MakeJsonObject();
  SetJsonBoolMember(member, "enabled", settings.enabled);
  SetJsonIntMember(member, "port", settings.port);
  SetJsonStringMember(member, "token", settings.token);
  SetJsonMember(settingsObject, "directNetwork", std::move(member));
}

}  // namespace brindle
