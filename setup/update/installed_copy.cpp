/*
 * Looks for the uninstaller beside the program first and, only if it is not there, compares the
 * program's folder with up to four registered install locations. A value that is missing or
 * unreadable is read as empty text, and empty text matches no folder.
 */
#include "setup/update/installed_copy.h"

#include <vector>

#include "foundation/path.h"
#include "foundation/path_identity.h"

namespace brindle {
namespace {

constexpr char16_t kAppKey[] = u"Software\\Brindle";
constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindle";

bool NamesFolder(HKEY root, std::u16string_view subKey, const std::u16string& folder) {
  const std::u16string location = ReadInstallLocation(root, subKey);
  return !location.empty() && IsSamePath(location, folder);
}

}  // namespace

std::u16string ReadInstallLocation(HKEY root, std::u16string_view subKey) {
  const std::u16string key(subKey);
  DWORD size = 0;
  // The first call passes no buffer and just asks for the size in bytes.
  if (RegGetValueW(root, key.c_str(), u"InstallLocation", RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
      size == 0) {
    return {};
  }
  // A size of 40 bytes gives 20 characters and one spare.
  std::vector<char16_t> buffer(size / sizeof(char16_t) + 1, u'\0');
  if (RegGetValueW(root, key.c_str(), u"InstallLocation", RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::u16string value(buffer.data(), size / sizeof(char16_t));
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  return value;
}

bool IsInstalledCopy() {
  const std::u16string folder = GetModuleDirectory();
  // Without its own folder there is nothing to compare, so the program counts as portable.
  if (folder.empty()) return false;
  if (GetFileAttributesW(JoinPath(folder, u"Uninstall.exe").c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    if (NamesFolder(root, kAppKey, folder) || NamesFolder(root, kUninstallKey, folder)) return true;
  }
  return false;
}

}  // namespace brindle
