// Linux side of impersonation: the calling thread's file-system identity. Only the thread's own
// credentials change (setfsuid, setfsgid and the raw setgroups call: glibc's setgroups would
// change every thread of the process).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace brindle::platform {

struct ThreadIdentity {
  uid_t fsuid = 0;
  gid_t fsgid = 0;
  std::vector<gid_t> groups;
};

// Whether the process may take another account's file-system identity (it runs as root).
bool CanSwitchThreadIdentity();
// The identity of this Linux account, or nothing when there is no such account.
std::optional<ThreadIdentity> AccountIdentity(const std::string& account);
// The calling thread's identity now.
ThreadIdentity CurrentThreadIdentity();
// Sets the calling thread's identity; false (partly set) when the kernel refused a step.
bool SetThreadIdentity(const ThreadIdentity& identity);

}  // namespace brindle::platform
