// The calling process's token as the other advapi32 stand-ins see it.
#pragma once

#include <optional>

#include "platform/advapi32/process_account.h"
#include "platform/base/win_types.h"

namespace brindle::platform {

// The variable that marks an elevated process (see securitybaseapi.h).
constexpr const char* kElevatedVariable = "BRINDLE_ELEVATED";

bool IsProcessMarkedElevated();
// Whether the process has enabled the privilege with this LUID.
bool IsPrivilegeEnabled(DWORD privilegeLuid);
// The account marks of a token handle (its session included); nothing for another handle.
std::optional<ProcessAccount> TokenAccount(HANDLE token);

}  // namespace brindle::platform
