// Impersonation (securitybaseapi.h; advapi32): ImpersonateLoggedOnUser, RevertToSelf.
//
// The calling thread takes the user of a token from WTSQueryUserToken until it reverts; the
// registry's RegOpenCurrentUser then opens that user's hive. A named-pipe server takes its
// client's identity the same way (ImpersonateNamedPipeClient), at the level the client allowed.
#pragma once

#include <optional>
#include <string>

#include "platform/advapi32/process_account.h"
#include "platform/advapi32/securitybaseapi.h"
#include "platform/base/win_types.h"

// ERROR_INVALID_HANDLE for anything but a user token.
BOOL ImpersonateLoggedOnUser(HANDLE hToken);
BOOL RevertToSelf();

namespace brindle::platform {

// The account the calling thread impersonates; nothing when it runs as the process (or holds
// only an identification-level token, which acts as nobody).
std::optional<std::string> ImpersonatedAccount();

// The identity a thread took, as OpenThreadToken shows it.
struct ThreadImpersonation {
  ProcessAccount account;
  SECURITY_IMPERSONATION_LEVEL level = SecurityImpersonation;
};
std::optional<ThreadImpersonation> CurrentThreadImpersonation();
// The calling thread takes the identity of a process with these marks (a pipe's client).
void ImpersonateProcessAccount(const ProcessAccount& account, SECURITY_IMPERSONATION_LEVEL level);

}  // namespace brindle::platform
