// The user at the console, for whom the host resolves every transfer path and as whom it creates
// every transferred file. The host usually runs as LocalSystem (the service's host child); then
// the console user's token stands in for the process's own.
#pragma once

#include <string>

#include "foundation/scoped_handle.h"
#include "platform/shell32/shlobj.h"

namespace brindle {

// -1 undetermined, 0 no, 1 yes: the process token's user is LocalSystem. Computed once.
int IsProcessLocalSystem();
// A primary token of the user signed in to this process's session (else the console session);
// null when nobody is.
ScopedHandle ActiveConsoleUserToken();
// A known folder (FOLDERID_Downloads...) of the session user; false with the error text.
bool SessionUserKnownFolder(REFKNOWNFOLDERID id, std::u16string& path, std::string* error);

struct SessionImpersonation {
  bool impersonating = false;
  bool ok = false;
  std::string error;  // only when errors were asked for
};

// Makes the calling thread the session user when the process is LocalSystem; every success is
// followed by RevertImpersonation on the same thread.
SessionImpersonation ImpersonateSessionUser(bool reportErrors);
// Ends the process when the thread cannot return to the host's identity: it must never go on
// running as the user.
void RevertImpersonation(const SessionImpersonation& impersonation);

// Impersonation for one scope: reverted by the destructor.
class ScopedSessionImpersonation {
 public:
  explicit ScopedSessionImpersonation(bool reportErrors) : state_(ImpersonateSessionUser(reportErrors)) {}
  ~ScopedSessionImpersonation() { RevertImpersonation(state_); }
  ScopedSessionImpersonation(const ScopedSessionImpersonation&) = delete;
  ScopedSessionImpersonation& operator=(const ScopedSessionImpersonation&) = delete;
  const SessionImpersonation& state() const { return state_; }

 private:
  SessionImpersonation state_;
};

}  // namespace brindle
