// The account marks a process carries in the machine model (see local_system_account.h and
// securitybaseapi.h): whether it runs as LocalSystem and whether it is elevated. A process's
// marks are the variables of the environment it started with, so another process's marks are
// read from the environment the kernel kept for it.
#pragma once

#include <string>
#include <vector>

namespace brindle::platform {

struct ProcessAccount {
  bool localSystem = false;
  bool elevated = false;
};

// The calling process's marks.
ProcessAccount CurrentProcessAccount();
// The marks of a process started with this environment ("NAME=value" entries).
ProcessAccount AccountFromEnvironment(const std::vector<std::string>& environment);

}  // namespace brindle::platform
