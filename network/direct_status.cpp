#include "network/direct_status.h"

#include <vector>

#include "network/direct_addresses.h"

namespace brindle {

void WriteDirectStatusJson(JsonRef object, const DirectNetworkSettings& settings, const std::string& error,
                           bool includeSecrets) {
  SetJsonBoolMember(object, "enabled", settings.enabled);
  SetJsonIntMember(object, "port", settings.port);
  const bool withSecrets = includeSecrets && !settings.token.empty();
  std::vector<std::string> shareUrls;
  const JsonRef addresses = AddJsonArrayMember(object, "addresses");
  for (const DirectAddress& entry : ListDirectAddresses()) {
    const JsonRef item = AppendJsonObject(addresses);
    SetJsonStringMember(item, "interface", entry.interface);
    SetJsonStringMember(item, "address", entry.address);
    SetJsonStringMember(item, "label", entry.label);
    SetJsonStringMember(item, "url", DirectUrl(entry.address, settings.port));
    if (withSecrets) {
      shareUrls.push_back(DirectShareUrl(entry.address, settings.port, settings.token));
      SetJsonStringMember(item, "shareUrl", shareUrls.back());
    }
  }
  if (!error.empty()) SetJsonStringMember(object, "error", error);
  if (withSecrets) {
    SetJsonStringMember(object, "token", settings.token);
    const JsonRef urls = AddJsonArrayMember(object, "urls");
    for (const auto& url : shareUrls) AppendJsonStringCopy(urls, url);
  }
}

JsonValue DirectStatusJson(const DirectNetworkSettings& settings, const std::string& error) {
  JsonValue object = MakeJsonObject();
  WriteDirectStatusJson(object, settings, error, true);
  return object;
}

}  // namespace brindle
