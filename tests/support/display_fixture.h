// Writes the display topology fixture of the machine model (platform/user32/display_topology.h)
// for a test: adapters, outputs, GDI-only monitors, configuration paths and failing calls, one
// item a line in the fixture's own format. Use inside a ScopedMachineRoot.
#pragma once

#include <string>
#include <vector>

namespace brindle::test {

void WriteDisplayFixture(const std::vector<std::string>& lines);
// How many more times the configuration changes between its size query and its query.
void SetDisplayConfigurationChanges(int count);

}  // namespace brindle::test
