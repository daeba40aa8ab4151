// The account marks a process carries in the machine model (see local_system_account.h and
// securitybaseapi.h): whether it runs as LocalSystem and whether it is elevated. A process's
// marks are the variables of the environment it started with, so another process's marks are
// read from the environment the kernel kept for it.
#pragma once

#include <string>
#include <vector>

namespace brindle::platform {

// The session a process runs in is a mark too: BRINDLE_SESSION_ID=<n>, session 1 (the console's
// first session) when unset. The service control manager starts services in session 0.
constexpr const char* kSessionVariable = "BRINDLE_SESSION_ID";
constexpr unsigned kDefaultSessionId = 1;

struct ProcessAccount {
  bool localSystem = false;
  bool elevated = false;
  unsigned sessionId = kDefaultSessionId;
};

// The calling process's marks.
ProcessAccount CurrentProcessAccount();
// The marks of a process started with this environment ("NAME=value" entries).
ProcessAccount AccountFromEnvironment(const std::vector<std::string>& environment);

}  // namespace brindle::platform
