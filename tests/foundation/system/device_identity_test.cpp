#include "foundation/system/device_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "platform/powrprof/powrprof.h"

namespace brindle {
namespace {

TEST(DeviceIdentityTest, NameIsTheHostNameUpToItsFirstDot) {
  char name[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  std::string expected = name;
  expected = expected.substr(0, expected.find('.'));
  EXPECT_EQ(GetDeviceName(), expected);
}

TEST(DeviceIdentityTest, RoleFollowsTheFirmwaresChassisType) {
  std::ifstream file("/sys/class/dmi/id/chassis_type");
  int chassis = 0;
  const bool known = static_cast<bool>(file >> chassis);
  const POWER_PLATFORM_ROLE role = known ? platform::PlatformRoleOfChassis(chassis) : PlatformRoleUnspecified;
  EXPECT_EQ(GetPlatformRole(), role == PlatformRoleMobile || role == PlatformRoleSlate ? "laptop" : "desktop");
  EXPECT_EQ(GetPlatformRole(), GetPlatformRole());
}

TEST(DeviceIdentityTest, ChassisTypesGiveTheirRoles) {
  const struct {
    int chassis;
    POWER_PLATFORM_ROLE role;
  } cases[] = {{3, PlatformRoleDesktop},  {7, PlatformRoleDesktop},          {9, PlatformRoleMobile},
               {10, PlatformRoleMobile},  {31, PlatformRoleMobile},          {30, PlatformRoleSlate},
               {23, PlatformRoleEnterpriseServer}, {1, PlatformRoleUnspecified}, {2, PlatformRoleUnspecified}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chassis);
    EXPECT_EQ(platform::PlatformRoleOfChassis(c.chassis), c.role);
  }
}

}  // namespace
}  // namespace brindle
