// The machine model: one folder that stands for what Linux lacks and every process of the
// machine must share (drive C:, the registry hives, the named kernel objects, the service and
// window registries, elevation markers...). Its root is BRINDLE_MACHINE_ROOT, by default
// "brindle/machine" under the user's XDG state folder. Tests give each run its own root.
#pragma once

#include <string>
#include <vector>
#include <string_view>

namespace brindle::platform {

// The root folder, created when missing. Read from the environment on every call, so that a
// test may point it elsewhere before it starts the code under test.
std::string MachineRoot();
// The root's path without creating it, for lookups of files that may be absent.
std::string MachineRootPath();
// The root a process started with this environment ("NAME=value" entries) uses.
std::string MachineRootPathOf(const std::vector<std::string>& environment);
// A path below the root ("C", "objects", "registry"...), its folder created when missing.
std::string MachineFolder(std::string_view relative);
// Creates a Linux folder and its parents; true when it exists afterwards.
bool EnsureLinuxFolder(const std::string& path);

}  // namespace brindle::platform
