// Where the program is installed: the registered or default folder, and whether a chosen folder
// may take an install.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

inline constexpr char16_t kAppRegistryKey[] = u"Software\\Brindle";

// The first non-empty "InstallLocation" of "Software\Brindle" (HKLM, then HKCU), else
// "Brindle" in the Program Files known folder, else "C:\Program Files\Brindle". An elevated
// process reads HKLM only: HKCU belongs to the user and must not steer elevated code.
std::u16string GetDefaultInstallDir();
// The folder is the registered install location (same rule for the keys as above), compared as
// canonical paths without regard to case.
bool IsRegisteredInstallLocation(std::u16string_view folder);
// An absolute folder that is not a drive root and either does not exist, is empty, or is the
// registered install location. False with the sentence for the user otherwise.
bool ValidateInstallFolder(std::u16string_view folder, std::u16string* error);

}  // namespace brindle
