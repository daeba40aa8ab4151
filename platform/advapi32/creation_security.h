// A security descriptor given to a creating call (CreateDirectoryW's lpSecurityAttributes),
// internal to the platform layer: the object is created with the descriptor in force from the
// moment it exists, never wider.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/base/win_types.h"

namespace brindle::platform {

struct CreationSecurity {
  mode_t mode = 0777;  // Passed to the creating call, so the umask still narrows it.
  std::string sddl;    // Recorded once the object exists.
};

// Checks the descriptor as SetNamedSecurityInfoW would (an Administrators owner needs an
// elevated process, another owner SeRestorePrivilege) and gives the creation mode and record.
// ERROR_SUCCESS, ERROR_INVALID_SECURITY_DESCR or ERROR_INVALID_OWNER.
DWORD PrepareCreationSecurity(const void* descriptor, CreationSecurity* security);

}  // namespace brindle::platform
