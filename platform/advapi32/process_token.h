// The calling process's token as the other advapi32 stand-ins see it.
#pragma once

#include "platform/base/win_types.h"

namespace brindle::platform {

// The variable that marks an elevated process (see securitybaseapi.h).
constexpr const char* kElevatedVariable = "BRINDLE_ELEVATED";

bool IsProcessMarkedElevated();
// Whether the process has enabled the privilege with this LUID.
bool IsPrivilegeEnabled(DWORD privilegeLuid);

}  // namespace brindle::platform
