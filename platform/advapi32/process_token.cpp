#include "platform/advapi32/process_token.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/advapi32/securitybaseapi.h"
#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/processthreadsapi.h"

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

class Token final : public KernelObject {
 public:
  Token(DWORD access, bool elevated) : KernelObject(ObjectType::kToken), access_(access), elevated_(elevated) {}
  DWORD access() const { return access_; }
  bool elevated() const { return elevated_; }
  bool Holds(const PrivilegeInfo& privilege) const { return elevated_ || privilege.heldUnelevated; }

 private:
  const DWORD access_;
  const bool elevated_;  // Fixed when the token is opened, like a Windows token's.
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

bool IsProcessMarkedElevated() {
  const char* value = std::getenv(kElevatedVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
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
  if (ProcessHandle != GetCurrentProcess()) return Fail(ERROR_ACCESS_DENIED);
  *TokenHandle = InsertHandle(std::make_shared<Token>(DesiredAccess, IsProcessMarkedElevated()));
  return TRUE;
}

BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass, LPVOID TokenInformation,
                         DWORD TokenInformationLength, PDWORD ReturnLength) {
  auto token = LookupHandleAs<Token>(TokenHandle, ObjectType::kToken);
  if (!token) return FALSE;
  if (TokenInformationClass != TokenElevation || ReturnLength == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if ((token->access() & TOKEN_QUERY) == 0) return Fail(ERROR_ACCESS_DENIED);
  *ReturnLength = sizeof(TOKEN_ELEVATION);
  if (TokenInformation == nullptr || TokenInformationLength < sizeof(TOKEN_ELEVATION)) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  static_cast<TOKEN_ELEVATION*>(TokenInformation)->TokenIsElevated = token->elevated() ? 1 : 0;
  return TRUE;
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
