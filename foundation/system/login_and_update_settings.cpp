#include "foundation/system/login_and_update_settings.h"

#include "foundation/settings_store.h"
#include "foundation/system/login_item.h"

namespace brindle {
namespace {

constexpr const char* kSkippedUpdateVersion = "skippedUpdateVersion";

}  // namespace

bool ApplyLoginAndUpdateSettings(JsonRef object, std::string* error) {
  JsonRef launch = FindJsonMember(object, "launchAtLogin");
  if (IsJsonBool(launch)) {
    if (ReadJsonBool(launch, false)) {
      const std::u16string command = LoginItemCommandLine();
      if (command.empty()) {
        if (error != nullptr) *error = "Cannot resolve executable directory";
        return false;
      }
      if (!WriteLoginItemCommand(command, error)) return false;
    } else if (!DeleteLoginItem()) {
      if (error != nullptr) *error = "Could not disable login startup";
      return false;
    }
    MarkLoginItemConfigured();
  }
  JsonRef skipped = FindJsonMember(object, kSkippedUpdateVersion);
  if (IsJsonString(skipped)) {
    const std::string version = ReadJsonString(skipped, "");
    return SaveSettings([&](JsonRef settings) { SetSkippedUpdateVersion(settings, version); }, error);
  }
  return true;
}

std::string ReadSkippedUpdateVersion() {
  JsonValue settings = LoadSettings();
  JsonRef member = FindJsonMember(settings, kSkippedUpdateVersion);
  return IsJsonString(member) ? ReadJsonString(member, "") : std::string();
}

void SetSkippedUpdateVersion(JsonRef settings, const std::string& version) {
  if (!IsJsonObject(settings)) return;
  if (!version.empty()) {
    SetJsonStringMember(settings, kSkippedUpdateVersion, version);
    return;
  }
  auto& members = settings->members;
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (it->key == kSkippedUpdateVersion) {
      members.erase(it);
      return;
    }
  }
}

}  // namespace brindle
