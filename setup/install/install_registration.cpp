/*
 * Writes and deletes the registry values that describe an installed copy. The values go through
 * two small setters that ignore the result of the registry call, so one that fails does not stop
 * those after it. Writing touches HKEY_LOCAL_MACHINE alone, while deletion also clears entries of
 * the account the process runs under.
 */
#include "setup/install/install_registration.h"

#include <string>

#include "foundation/path.h"
#include "platform/windows.h"
#include "setup/install/install_folder.h"

namespace brindle {

namespace {

void SetText(LPCWSTR key, LPCWSTR name, const std::u16string& text) {
  // The byte count includes the terminating null, as REG_SZ data should: "1.2" has 3 characters,
  // so (3 + 1) * 2 = 8 bytes.
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_SZ, text.c_str(),
                  static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

void SetNumber(LPCWSTR key, LPCWSTR name, DWORD number) {
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_DWORD, &number, sizeof number);
}

}  // namespace

void WriteInstallRegistration(std::u16string_view installFolder, std::u16string_view version) {
  const std::u16string folder(installFolder);
  const std::u16string exe = JoinPath(folder, u"Brindle.exe");
  // The quotes keep a path with spaces in one piece when the uninstall command is run; DisplayIcon
  // takes the bare path.
  const std::u16string quotedExe = u"\"" + exe + u"\"";
  SetText(kAppRegistryKey, u"InstallLocation", folder);
  SetText(kAppRegistryKey, u"Version", std::u16string(version));
  SetText(kUninstallRegistryKey, u"DisplayName", u"Brindle");
  SetText(kUninstallRegistryKey, u"DisplayVersion", std::u16string(version));
  SetText(kUninstallRegistryKey, u"Publisher", u"Brindle");
  SetText(kUninstallRegistryKey, u"DisplayIcon", exe);
  SetText(kUninstallRegistryKey, u"InstallLocation", folder);
  SetText(kUninstallRegistryKey, u"UninstallString", quotedExe + u" --setup --uninstall");
  SetText(kUninstallRegistryKey, u"QuietUninstallString", quotedExe + u" --setup --uninstall /VERYSILENT");
  SetNumber(kUninstallRegistryKey, u"NoModify", 1);
  SetNumber(kUninstallRegistryKey, u"NoRepair", 1);
}

void DeleteInstallRegistration() {
  // Just the one value goes, because other programs keep theirs in the same Run key.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", u"Brindle");
  RegDeleteTreeW(HKEY_CURRENT_USER, kAppRegistryKey);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallRegistryKey);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kAppRegistryKey);
}

}  // namespace brindle
