#include "platform/advapi32/impersonation.h"

#include "platform/advapi32/process_token.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/wtsapi32/console_user.h"

namespace brindle::platform {
namespace {

thread_local std::optional<std::string> tImpersonated;
thread_local std::optional<ThreadImpersonation> tThreadToken;

}  // namespace

std::optional<std::string> ImpersonatedAccount() { return tImpersonated; }

std::optional<ThreadImpersonation> CurrentThreadImpersonation() { return tThreadToken; }

void ImpersonateProcessAccount(const ProcessAccount& account, SECURITY_IMPERSONATION_LEVEL level) {
  tThreadToken = ThreadImpersonation{.account = account, .level = level};
  tImpersonated.reset();
  // Only an impersonation-level token acts as its user; a LocalSystem client's hive is the
  // process's own.
  if (level < SecurityImpersonation || account.localSystem) return;
  if (auto user = ConfiguredConsoleUser()) tImpersonated = user->name;
}

}  // namespace brindle::platform

BOOL ImpersonateLoggedOnUser(HANDLE hToken) {
  auto token = brindle::platform::LookupUserToken(hToken);
  if (token == nullptr) return FALSE;
  brindle::platform::tImpersonated = token->user().name;
  brindle::platform::tThreadToken = brindle::platform::ThreadImpersonation{
      .account = brindle::platform::TokenAccount(hToken).value_or(brindle::platform::ProcessAccount{}),
      .level = SecurityImpersonation};
  return TRUE;
}

BOOL RevertToSelf() {
  brindle::platform::tImpersonated.reset();
  brindle::platform::tThreadToken.reset();
  return TRUE;
}
