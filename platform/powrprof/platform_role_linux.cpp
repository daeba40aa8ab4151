#include <fstream>

#include "platform/powrprof/powrprof.h"

namespace brindle::platform {

POWER_PLATFORM_ROLE PlatformRoleOfChassis(int chassisType) {
  switch (chassisType) {
    case 8:   // portable
    case 9:   // laptop
    case 10:  // notebook
    case 11:  // hand-held
    case 14:  // sub-notebook
    case 31:  // convertible
    case 32:  // detachable
      return PlatformRoleMobile;
    case 30:  // tablet
      return PlatformRoleSlate;
    case 17:  // main server chassis
    case 23:  // rack mount chassis
    case 28:  // blade
    case 29:  // blade enclosure
      return PlatformRoleEnterpriseServer;
    case 3:   // desktop
    case 4:   // low-profile desktop
    case 5:   // pizza box
    case 6:   // mini tower
    case 7:   // tower
    case 13:  // all in one
    case 15:  // space-saving
    case 16:  // lunch box
    case 35:  // mini PC
    case 36:  // stick PC
      return PlatformRoleDesktop;
    default:
      return PlatformRoleUnspecified;
  }
}

}  // namespace brindle::platform

POWER_PLATFORM_ROLE PowerDeterminePlatformRoleEx(ULONG Version) {
  if (Version != POWER_PLATFORM_ROLE_V1 && Version != POWER_PLATFORM_ROLE_V2) return PlatformRoleUnspecified;
  std::ifstream file("/sys/class/dmi/id/chassis_type");
  int chassis = 0;
  if (!(file >> chassis)) return PlatformRoleUnspecified;
  const POWER_PLATFORM_ROLE role = brindle::platform::PlatformRoleOfChassis(chassis);
  return Version == POWER_PLATFORM_ROLE_V1 && role == PlatformRoleSlate ? PlatformRoleMobile : role;
}
