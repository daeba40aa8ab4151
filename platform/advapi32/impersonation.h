// Impersonation (securitybaseapi.h; advapi32): ImpersonateLoggedOnUser, RevertToSelf.
//
// The calling thread takes the user of a token from WTSQueryUserToken until it reverts; the
// registry's RegOpenCurrentUser then opens that user's hive.
#pragma once

#include <optional>
#include <string>

#include "platform/base/win_types.h"

// ERROR_INVALID_HANDLE for anything but a user token.
BOOL ImpersonateLoggedOnUser(HANDLE hToken);
BOOL RevertToSelf();

namespace brindle::platform {

// The account the calling thread impersonates; nothing when it runs as the process.
std::optional<std::string> ImpersonatedAccount();

}  // namespace brindle::platform
