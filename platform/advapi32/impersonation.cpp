#include "platform/advapi32/impersonation.h"

#include <cstdlib>

#include "platform/advapi32/process_token.h"
#include "platform/advapi32/thread_identity_linux.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/wtsapi32/console_user.h"

namespace brindle::platform {
namespace {

thread_local std::optional<std::string> tImpersonated;
thread_local std::optional<ThreadImpersonation> tThreadToken;
// The thread's own file-system identity while it wears a user's; nothing when only recorded.
thread_local std::optional<ThreadIdentity> tOwnIdentity;

// Back to the thread's own file-system identity; false when the kernel refused.
bool RestoreOwnIdentity() {
  if (!tOwnIdentity) return true;
  if (!SetThreadIdentity(*tOwnIdentity)) return false;
  tOwnIdentity.reset();
  return true;
}

}  // namespace

std::optional<std::string> ImpersonatedAccount() { return tImpersonated; }

std::optional<ThreadImpersonation> CurrentThreadImpersonation() { return tThreadToken; }

ScopedOwnFileIdentity::ScopedOwnFileIdentity() {
  if (!tOwnIdentity) return;
  const ThreadIdentity worn = CurrentThreadIdentity();
  if (SetThreadIdentity(*tOwnIdentity)) worn_ = worn;
  else SetThreadIdentity(worn);
}

// The thread must go on as the user it impersonates: a failure here is the failed revert's
// mirror image, and ends the process as that does for the host.
ScopedOwnFileIdentity::~ScopedOwnFileIdentity() {
  if (worn_ && !SetThreadIdentity(*worn_)) std::abort();
}

void ImpersonateProcessAccount(const ProcessAccount& account, SECURITY_IMPERSONATION_LEVEL level) {
  // A pipe client's identity is recorded only: the thread's files stay the process's.
  if (!RestoreOwnIdentity()) return;
  tThreadToken = ThreadImpersonation{.account = account, .level = level};
  tImpersonated.reset();
  // Only an impersonation-level token acts as its user; a LocalSystem client's hive is the
  // process's own.
  if (level < SecurityImpersonation || account.localSystem) return;
  if (auto user = ConfiguredConsoleUser()) tImpersonated = user->name;
}

}  // namespace brindle::platform

using namespace brindle::platform;

BOOL ImpersonateLoggedOnUser(HANDLE hToken) {
  auto token = LookupUserToken(hToken);
  if (token == nullptr) return FALSE;
  // Impersonating again replaces the earlier user, as on Windows.
  if (!RestoreOwnIdentity()) {
    SetLastError(ERROR_CANNOT_IMPERSONATE);
    return FALSE;
  }
  if (CanSwitchThreadIdentity()) {
    if (const auto identity = AccountIdentity(token->user().name)) {
      const ThreadIdentity own = CurrentThreadIdentity();
      if (!SetThreadIdentity(*identity)) {
        SetThreadIdentity(own);
        SetLastError(ERROR_CANNOT_IMPERSONATE);
        return FALSE;
      }
      tOwnIdentity = own;
    }
  }
  tImpersonated = token->user().name;
  tThreadToken = ThreadImpersonation{.account = TokenAccount(hToken).value_or(ProcessAccount{}),
                                     .level = SecurityImpersonation};
  return TRUE;
}

BOOL RevertToSelf() {
  if (!RestoreOwnIdentity()) {
    SetLastError(ERROR_CANNOT_IMPERSONATE);
    return FALSE;
  }
  tImpersonated.reset();
  tThreadToken.reset();
  return TRUE;
}
