#include "platform/advapi32/impersonation.h"

#include "platform/kernel32/errhandlingapi.h"
#include "platform/wtsapi32/console_user.h"

namespace brindle::platform {
namespace {

thread_local std::optional<std::string> tImpersonated;

}  // namespace

std::optional<std::string> ImpersonatedAccount() { return tImpersonated; }

}  // namespace brindle::platform

BOOL ImpersonateLoggedOnUser(HANDLE hToken) {
  auto token = brindle::platform::LookupUserToken(hToken);
  if (token == nullptr) return FALSE;
  brindle::platform::tImpersonated = token->user().name;
  return TRUE;
}

BOOL RevertToSelf() {
  brindle::platform::tImpersonated.reset();
  return TRUE;
}
