// Whether the running program is the installed copy (setup's, which updates through the
// installer package) or a portable one.
#pragma once

#include <string>
#include <string_view>

#include "platform/windows.h"

namespace brindle {

// True when "Uninstall.exe" lies beside the program, or the install location registered under
// HKLM, then HKCU ("Software\Brindle", then the uninstall entry) names the program's folder.
bool IsInstalledCopy();
// The "InstallLocation" REG_SZ of `root`\`subKey` without trailing NULs; empty when missing.
std::u16string ReadInstallLocation(HKEY root, std::u16string_view subKey);

}  // namespace brindle
