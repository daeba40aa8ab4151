#include "host/direct_settings_file.h"

#include "foundation/json_parser.h"
#include "foundation/path.h"
#include "host/index_page.h"
#include "platform/combase/combaseapi.h"
#include "platform/shell32/shlobj.h"

namespace brindle {
namespace {

std::u16string MachineSettingsPath() {
  PWSTR folder = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder) != S_OK || folder == nullptr) return {};
  std::u16string path = JoinPath(JoinPath(folder, u"Brindle"), u"settings.json");
  CoTaskMemFree(folder);
  return path;
}

}  // namespace

DirectNetworkSettings LoadDirectSettings() {
  const std::u16string path = MachineSettingsPath();
  if (path.empty()) return {};
  const JsonValue settings = ParseJson(ReadSmallFile(path));
  return DirectSettingsFromJson(settings);
}

bool SaveDirectSettings(const DirectNetworkSettings&, std::string* error) {
  if (error) *error = "Could not save Direct Network settings.";
  return false;
}

}  // namespace brindle
