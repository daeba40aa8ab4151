#include "platform/advapi32/process_token.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/advapi32/impersonation.h"
#include "platform/advapi32/process_account.h"
#include "platform/advapi32/security_descriptor_layout.h"
#include "platform/advapi32/securitybaseapi.h"
#include "platform/wtsapi32/console_user.h"
#include "platform/wtsapi32/wtsapi32.h"
#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/process_object.h"
#include "platform/kernel32/processthreadsapi.h"
#include "platform/kernel32/thread_priority.h"

namespace brindle::platform {
namespace {

struct PrivilegeInfo {
  const char16_t* name;
  DWORD luid;  // The numbers Windows gives them.
  bool heldUnelevated;
};

constexpr PrivilegeInfo kPrivileges[] = {
    {u"SeIncreaseQuotaPrivilege", 5, false},    {u"SeSecurityPrivilege", 8, false},
    {u"SeTakeOwnershipPrivilege", 9, false},    {u"SeLoadDriverPrivilege", 10, false},
    {u"SeSystemtimePrivilege", 12, false},      {u"SeBackupPrivilege", 17, false},
    {u"SeRestorePrivilege", 18, false},         {u"SeShutdownPrivilege", 19, true},
    {u"SeDebugPrivilege", 20, false},           {u"SeChangeNotifyPrivilege", 23, true},
    {u"SeUndockPrivilege", 25, true},           {u"SeImpersonatePrivilege", 29, false},
    {u"SeCreateGlobalPrivilege", 30, false},    {u"SeIncreaseWorkingSetPrivilege", 33, true},
    {u"SeTimeZonePrivilege", 34, true},         {u"SeCreateSymbolicLinkPrivilege", 35, false},
    {u"SeAssignPrimaryTokenPrivilege", 3, false}, {u"SeTcbPrivilege", 7, false},
};

const PrivilegeInfo* FindPrivilege(DWORD luid) {
  for (const auto& privilege : kPrivileges) {
    if (privilege.luid == luid) return &privilege;
  }
  return nullptr;
}

struct EnabledPrivileges {
  std::mutex lock;
  std::set<DWORD> enabled;
};

EnabledPrivileges& Enabled() {
  static EnabledPrivileges* state = new EnabledPrivileges;
  return *state;
}

// A linked token carries every right a caller may ask of a token here.
constexpr DWORD kLinkedTokenAccess = TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ADJUST_PRIVILEGES | TOKEN_ADJUST_SESSIONID;

class Token final : public KernelObject {
 public:
  Token(DWORD access, ProcessAccount account, std::optional<SECURITY_IMPERSONATION_LEVEL> level = std::nullopt)
      : KernelObject(ObjectType::kToken), access_(access), level_(level), account_(account) {}
  DWORD access() const { return access_; }
  // Set for a thread's impersonation token, nothing for a primary token.
  std::optional<SECURITY_IMPERSONATION_LEVEL> level() const { return level_; }
  ProcessAccount account() const {
    std::lock_guard lock(mutex_);
    return account_;
  }
  bool Holds(const PrivilegeInfo& privilege) const { return account().elevated || privilege.heldUnelevated; }
  void SetSession(unsigned session) {
    std::lock_guard lock(mutex_);
    account_.sessionId = session;
  }

 private:
  const DWORD access_;
  const std::optional<SECURITY_IMPERSONATION_LEVEL> level_;
  mutable std::mutex mutex_;
  ProcessAccount account_;  // Fixed when the token is opened, like a Windows token's, but its session.
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// TOKEN_USER with the SID it points to, in one block as Windows returns it.
struct TokenUserBlock {
  TOKEN_USER user;
  StandInSid sid;
};

BOOL CopyTokenInformation(const void* value, DWORD size, LPVOID buffer, DWORD bufferLength, PDWORD returnLength) {
  *returnLength = size;
  if (buffer == nullptr || bufferLength < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, value, size);
  return TRUE;
}

}  // namespace

bool IsProcessMarkedElevated() {
  const char* value = std::getenv(kElevatedVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

std::optional<ProcessAccount> TokenAccount(HANDLE token) {
  if (auto object = LookupHandleAs<Token>(token, ObjectType::kToken)) return object->account();
  // WTSQueryUserToken's token: the console user, unelevated, in the console's session.
  if (LookupUserToken(token)) return ProcessAccount{.localSystem = false, .elevated = false,
                                                    .sessionId = WTSGetActiveConsoleSessionId()};
  return std::nullopt;
}

bool IsPrivilegeEnabled(DWORD privilegeLuid) {
  EnabledPrivileges& state = Enabled();
  std::lock_guard guard(state.lock);
  return state.enabled.count(privilegeLuid) != 0;
}

}  // namespace brindle::platform

using namespace brindle::platform;

BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
  if (TokenHandle == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (ProcessHandle == GetCurrentProcess()) {
    *TokenHandle = InsertHandle(std::make_shared<Token>(DesiredAccess, CurrentProcessAccount()));
    return TRUE;
  }
  auto process = LookupHandleAs<ProcessObject>(ProcessHandle, ObjectType::kProcess);
  if (!process) return FALSE;
  // Another process's token is offered for queries only: its privileges are that process's own.
  if (!process->HasAccess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_QUERY_INFORMATION) ||
      (DesiredAccess & ~TOKEN_QUERY) != 0) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  *TokenHandle = InsertHandle(std::make_shared<Token>(DesiredAccess, process->account()));
  return TRUE;
}

BOOL OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL, PHANDLE TokenHandle) {
  if (TokenHandle == nullptr || ThreadHandle != GetCurrentThread()) return Fail(ERROR_INVALID_PARAMETER);
  const std::optional<ThreadImpersonation> identity = CurrentThreadImpersonation();
  if (!identity) return Fail(ERROR_NO_TOKEN);
  if (identity->level == SecurityAnonymous) return Fail(ERROR_CANT_OPEN_ANONYMOUS);
  *TokenHandle = InsertHandle(std::make_shared<Token>(DesiredAccess, identity->account, identity->level));
  return TRUE;
}

BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass, LPVOID TokenInformation,
                         DWORD TokenInformationLength, PDWORD ReturnLength) {
  auto token = LookupHandleAs<Token>(TokenHandle, ObjectType::kToken);
  if (!token) return FALSE;
  if (ReturnLength == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if ((token->access() & TOKEN_QUERY) == 0) return Fail(ERROR_ACCESS_DENIED);
  switch (TokenInformationClass) {
    case TokenSessionId: {
      const DWORD session = token->account().sessionId;
      return CopyTokenInformation(&session, sizeof(session), TokenInformation, TokenInformationLength, ReturnLength);
    }
    case TokenImpersonationLevel: {
      if (!token->level()) return Fail(ERROR_INVALID_PARAMETER);
      const SECURITY_IMPERSONATION_LEVEL level = *token->level();
      return CopyTokenInformation(&level, sizeof(level), TokenInformation, TokenInformationLength, ReturnLength);
    }
    case TokenElevation: {
      const TOKEN_ELEVATION elevation{token->account().elevated ? 1u : 0u};
      return CopyTokenInformation(&elevation, sizeof(elevation), TokenInformation, TokenInformationLength,
                                  ReturnLength);
    }
    case TokenLinkedToken: {
      ProcessAccount limited = token->account();
      if (!limited.elevated || limited.localSystem) return Fail(ERROR_NO_SUCH_LOGON_SESSION);
      limited.elevated = false;
      TOKEN_LINKED_TOKEN linked{nullptr};
      if (TokenInformation != nullptr && TokenInformationLength >= sizeof linked) {
        linked.LinkedToken = InsertHandle(std::make_shared<Token>(kLinkedTokenAccess, limited));
      }
      return CopyTokenInformation(&linked, sizeof linked, TokenInformation, TokenInformationLength, ReturnLength);
    }
    case TokenUser: {
      TokenUserBlock block{};
      block.sid.tag = kSidTag;
      std::snprintf(block.sid.text, sizeof(block.sid.text), "%s",
                    token->account().localSystem ? kSystemSid : kConsoleUserSid);
      if (!CopyTokenInformation(&block, sizeof(block), TokenInformation, TokenInformationLength, ReturnLength)) {
        return FALSE;
      }
      // The SID pointer must point into the caller's copy.
      auto* copy = static_cast<TokenUserBlock*>(TokenInformation);
      copy->user.User.Sid = &copy->sid;
      return TRUE;
    }
  }
  return Fail(ERROR_INVALID_PARAMETER);
}

BOOL LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid) {
  if (lpName == nullptr || lpLuid == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (lpSystemName != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string name = lpName;
  for (const auto& privilege : kPrivileges) {
    // Privilege names are compared without regard to case on Windows.
    if (name.size() == std::char_traits<char16_t>::length(privilege.name) &&
        std::equal(name.begin(), name.end(), privilege.name, [](char16_t a, char16_t b) {
          auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
          return fold(a) == fold(b);
        })) {
      *lpLuid = LUID{privilege.luid, 0};
      return TRUE;
    }
  }
  return Fail(ERROR_NO_SUCH_PRIVILEGE);
}

BOOL AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState, DWORD,
                           PTOKEN_PRIVILEGES PreviousState, PDWORD) {
  auto token = LookupHandleAs<Token>(TokenHandle, ObjectType::kToken);
  if (!token) return FALSE;
  if (PreviousState != nullptr || (!DisableAllPrivileges && NewState == nullptr)) return Fail(ERROR_INVALID_PARAMETER);
  if ((token->access() & TOKEN_ADJUST_PRIVILEGES) == 0) return Fail(ERROR_ACCESS_DENIED);
  EnabledPrivileges& state = Enabled();
  std::lock_guard guard(state.lock);
  if (DisableAllPrivileges) {
    state.enabled.clear();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  bool allAssigned = true;
  for (DWORD i = 0; i < NewState->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES& entry = NewState->Privileges[i];
    const PrivilegeInfo* privilege = entry.Luid.HighPart == 0 ? FindPrivilege(entry.Luid.LowPart) : nullptr;
    if (privilege == nullptr || !token->Holds(*privilege)) {
      allAssigned = false;
      continue;
    }
    if (entry.Attributes & SE_PRIVILEGE_ENABLED) {
      state.enabled.insert(privilege->luid);
    } else {
      state.enabled.erase(privilege->luid);
    }
  }
  // Windows reports a partial success through the last error only.
  SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

BOOL DuplicateTokenEx(HANDLE hExistingToken, DWORD dwDesiredAccess, SECURITY_ATTRIBUTES*, SECURITY_IMPERSONATION_LEVEL,
                      TOKEN_TYPE, PHANDLE phNewToken) {
  auto token = LookupHandleAs<Token>(hExistingToken, ObjectType::kToken);
  if (!token) return FALSE;
  if (phNewToken == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if ((token->access() & TOKEN_DUPLICATE) == 0) return Fail(ERROR_ACCESS_DENIED);
  const DWORD access = dwDesiredAccess == MAXIMUM_ALLOWED ? token->access() | TOKEN_ADJUST_SESSIONID : dwDesiredAccess;
  *phNewToken = InsertHandle(std::make_shared<Token>(access, token->account()));
  return TRUE;
}

BOOL SetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass, LPVOID TokenInformation,
                         DWORD TokenInformationLength) {
  auto token = LookupHandleAs<Token>(TokenHandle, ObjectType::kToken);
  if (!token) return FALSE;
  if (TokenInformationClass != TokenSessionId || TokenInformation == nullptr ||
      TokenInformationLength != sizeof(DWORD)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Moving a token to another session is the trusted computing base's privilege.
  if (!IsPrivilegeEnabled(7)) return Fail(ERROR_PRIVILEGE_NOT_HELD);
  token->SetSession(*static_cast<const DWORD*>(TokenInformation));
  return TRUE;
}
