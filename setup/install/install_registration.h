// The registry entries of an installed application: "Software\Brindle" and the uninstall entry.
#pragma once

#include <string_view>

namespace brindle {

inline constexpr char16_t kUninstallRegistryKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindle";

// Writes the values under HKLM in their documented order; failures are not reported.
void WriteInstallRegistration(std::u16string_view installFolder, std::u16string_view version);
// Deletes the HKCU Run value and the trees HKCU "Software\Brindle", the uninstall entry and
// HKLM "Software\Brindle".
void DeleteInstallRegistration();

}  // namespace brindle
