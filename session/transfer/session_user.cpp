/*
 * Finds the user of the process's session and lends that identity to a folder lookup or to the
 * calling thread. IsProcessLocalSystem decides the course: LocalSystem must obtain the user's
 * token, another account goes on as itself, and an undetermined identity is refused.
 * ImpersonateSessionUser and RevertImpersonation form a pair on one thread, which
 * ScopedSessionImpersonation keeps by its destructor.
 */
#include "session/transfer/session_user.h"

#include <cstdlib>
#include <vector>

#include "platform/combase/combaseapi.h"
#include "platform/windows.h"
#include "platform/wtsapi32/wtsapi32.h"

namespace brindle {
namespace {

int ReadProcessLocalSystem() {
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return -1;
  const ScopedHandle token(rawToken);
  DWORD needed = 0;
  // Without a buffer this call only reports the size: the SID lies behind TOKEN_USER in the same
  // block, so its length varies.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
  if (needed == 0) return -1;
  std::vector<unsigned char> buffer(needed);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), needed, &needed)) return -1;
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  return IsWellKnownSid(user->User.Sid, WinLocalSystemSid) ? 1 : 0;
}

void SetError(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
}

}  // namespace

int IsProcessLocalSystem() {
  // Initialized once even when threads race here; a -1 is kept for the life of the process as
  // well.
  static const int answer = ReadProcessLocalSystem();
  return answer;
}

ScopedHandle ActiveConsoleUserToken() {
  DWORD sessionId = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &sessionId)) sessionId = WTSGetActiveConsoleSessionId();
  HANDLE token = nullptr;
  // Windows grants this query only to highly privileged callers such as LocalSystem, so an
  // ordinary process normally gets a null handle.
  if (!WTSQueryUserToken(sessionId, &token)) return ScopedHandle();
  return ScopedHandle(token);
}

bool SessionUserKnownFolder(REFKNOWNFOLDERID id, std::u16string& path, std::string* error) {
  const int localSystem = IsProcessLocalSystem();
  if (localSystem < 0) {
    SetError(error, "Could not determine process identity.");
    return false;
  }
  const ScopedHandle token = ActiveConsoleUserToken();
  // Passing a null token on would resolve the folder of LocalSystem itself instead of the user's.
  if (localSystem == 1 && !token) {
    SetError(error, "Could not resolve session user folder");
    return false;
  }
  PWSTR found = nullptr;
  HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_CREATE, token.get(), &found);
  // Without the right to ask for the session's token, an ordinary process uses its own folders.
  if (FAILED(result) && token && localSystem == 0) result = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &found);
  if (FAILED(result) || found == nullptr) {
    // The buffer is to be freed after a failure too; CoTaskMemFree accepts null.
    CoTaskMemFree(found);
    SetError(error, "Could not resolve destination folder");
    return false;
  }
  path = found;
  CoTaskMemFree(found);
  return true;
}

SessionImpersonation ImpersonateSessionUser(bool reportErrors) {
  SessionImpersonation state;
  // Returns the state with `ok` and `impersonating` still false, so a later RevertImpersonation
  // does nothing.
  auto fail = [&](const char* text) {
    if (reportErrors) state.error = text;
    return state;
  };
  const int localSystem = IsProcessLocalSystem();
  if (localSystem < 0) return fail("Could not determine process identity.");
  // Success without impersonation: the thread already runs under an ordinary account and has
  // nothing to revert.
  if (localSystem == 0) {
    state.ok = true;
    return state;
  }
  const ScopedHandle token = ActiveConsoleUserToken();
  if (!token) return fail("Active user session unavailable for clipboard file access.");
  // The thread stays impersonated after the token handle closes at the end of this function.
  if (!ImpersonateLoggedOnUser(token.get())) return fail("Failed to impersonate session user.");
  state.impersonating = true;
  state.ok = true;
  return state;
}

void RevertImpersonation(const SessionImpersonation& impersonation) {
  if (impersonation.impersonating && !RevertToSelf()) std::abort();
}

}  // namespace brindle
