#include "foundation/system/device_identity.h"

#include "foundation/text.h"
#include "foundation/ui_strings.h"
#include "platform/windows.h"

namespace brindle {

std::string GetDeviceName() {
  WCHAR buffer[256] = {};
  DWORD size = 256;
  if (GetComputerNameExW(ComputerNameDnsHostname, buffer, &size) && size > 0) {
    return WideToUtf8(std::u16string_view(buffer, size));
  }
  size = 256;
  if (GetComputerNameW(buffer, &size) && size > 0) return WideToUtf8(std::u16string_view(buffer, size));
  return "This PC";
}

std::string GetPlatformRole() {
  static const std::string role = [] {
    const POWER_PLATFORM_ROLE value = PowerDeterminePlatformRoleEx(POWER_PLATFORM_ROLE_V2);
    return value == PlatformRoleMobile || value == PlatformRoleSlate ? std::string("laptop") : std::string("desktop");
  }();
  return role;
}

std::string CurrentUiLanguage() { return DetectSystemLanguage(); }

}  // namespace brindle
