// Power policy (powrprof.h): PowerDeterminePlatformRoleEx.
//
// The role follows the machine's chassis type as the firmware's DMI tables give it
// (/sys/class/dmi/id/chassis_type): portable, laptop, notebook, hand-held, sub-notebook,
// convertible and detachable machines are mobile, tablets are slates, servers are enterprise
// servers, the desktop and tower kinds desktops; anything else, or no table, is unspecified.
#pragma once

#include "platform/base/win_types.h"

enum POWER_PLATFORM_ROLE {
  PlatformRoleUnspecified = 0,
  PlatformRoleDesktop = 1,
  PlatformRoleMobile = 2,
  PlatformRoleWorkstation = 3,
  PlatformRoleEnterpriseServer = 4,
  PlatformRoleSOHOServer = 5,
  PlatformRoleAppliancePC = 6,
  PlatformRolePerformanceServer = 7,
  PlatformRoleSlate = 8,
};
constexpr ULONG POWER_PLATFORM_ROLE_V1 = 1;
constexpr ULONG POWER_PLATFORM_ROLE_V2 = 2;

// Version 1 never answers PlatformRoleSlate (a slate reads as mobile); other versions give
// PlatformRoleUnspecified.
POWER_PLATFORM_ROLE PowerDeterminePlatformRoleEx(ULONG Version);

namespace brindle::platform {

// The role of an SMBIOS chassis type (System Enclosure "Type" values).
POWER_PLATFORM_ROLE PlatformRoleOfChassis(int chassisType);

}  // namespace brindle::platform
