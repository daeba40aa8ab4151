#include "tests/support/display_fixture.h"

#include <fstream>

#include "platform/base/machine_model.h"

namespace brindle::test {

void WriteDisplayFixture(const std::vector<std::string>& lines) {
  std::ofstream out(platform::MachineFolder("displays") + "/fixture", std::ios::trunc);
  for (const auto& line : lines) out << line << "\n";
}

void SetDisplayConfigurationChanges(int count) {
  std::ofstream(platform::MachineFolder("displays") + "/config-changes", std::ios::trunc) << count << "\n";
}

}  // namespace brindle::test
