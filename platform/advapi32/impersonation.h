// Impersonation (securitybaseapi.h; advapi32): ImpersonateLoggedOnUser, RevertToSelf.
//
// The calling thread takes the user of a token from WTSQueryUserToken until it reverts; the
// registry's RegOpenCurrentUser then opens that user's hive. When the process runs as Linux root
// and the token's user is a Linux account, the thread's file-system identity (fsuid, fsgid and
// supplementary groups) becomes that account's, so files it creates belong to the user and the
// user's permissions decide what it may open. Other threads never change, but a thread started
// while impersonating starts as the user too (Linux copies the creator's credentials, where
// Windows starts it with the process token): start threads before or after. Otherwise the user
// is only recorded. A named-pipe server takes its client's identity the same way
// (ImpersonateNamedPipeClient), at the level the client allowed; that identity is recorded only.
#pragma once

#include <optional>
#include <string>

#include "platform/advapi32/process_account.h"
#include "platform/advapi32/securitybaseapi.h"
#include "platform/advapi32/thread_identity_linux.h"
#include "platform/base/win_types.h"

// ERROR_INVALID_HANDLE for anything but a user token; ERROR_CANNOT_IMPERSONATE when the thread's
// identity could not be changed (it then keeps its own).
BOOL ImpersonateLoggedOnUser(HANDLE hToken);
// Returns the thread to the process's identity; FALSE (ERROR_CANNOT_IMPERSONATE) when that failed.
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

// For one scope the calling thread reaches the machine model's files with its own identity, even
// while it impersonates: what Windows keeps in the kernel (the table of registered names) does
// not depend on the thread's token. Nothing changes on a thread that does not impersonate.
class ScopedOwnFileIdentity {
 public:
  ScopedOwnFileIdentity();
  ~ScopedOwnFileIdentity();
  ScopedOwnFileIdentity(const ScopedOwnFileIdentity&) = delete;
  ScopedOwnFileIdentity& operator=(const ScopedOwnFileIdentity&) = delete;

 private:
  std::optional<ThreadIdentity> worn_;  // the user's identity, put back at the end
};

}  // namespace brindle::platform
