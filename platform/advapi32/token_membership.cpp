#include "platform/advapi32/token_membership.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/security_descriptor_layout.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/libloaderapi.h"

using namespace brindle::platform;

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                              DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2, DWORD nSubAuthority3,
                              DWORD nSubAuthority4, DWORD nSubAuthority5, DWORD nSubAuthority6, DWORD nSubAuthority7,
                              PSID* pSid) {
  if (pIdentifierAuthority == nullptr || pSid == nullptr || nSubAuthorityCount == 0 || nSubAuthorityCount > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  unsigned long long authority = 0;
  for (BYTE byte : pIdentifierAuthority->Value) authority = (authority << 8) | byte;
  std::string text = "S-1-" + std::to_string(authority);
  const DWORD subs[8] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                         nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
  for (BYTE i = 0; i < nSubAuthorityCount; ++i) text += "-" + std::to_string(subs[i]);
  auto* sid = static_cast<StandInSid*>(LocalAlloc(LPTR, sizeof(StandInSid)));
  if (sid == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  sid->tag = kSidTag;
  std::snprintf(sid->text, sizeof(sid->text), "%s", text.c_str());
  *pSid = sid;
  return TRUE;
}

PVOID FreeSid(PSID pSid) {
  if (pSid != nullptr) LocalFree(pSid);
  return nullptr;
}

BOOL IsWellKnownSid(PSID pSid, WELL_KNOWN_SID_TYPE WellKnownSidType) {
  const StandInSid* sid = AsSid(pSid);
  if (sid == nullptr) return FALSE;
  if (WellKnownSidType == WinLocalSystemSid) return std::strcmp(sid->text, kSystemSid) == 0;
  if (WellKnownSidType == WinBuiltinAdministratorsSid) return std::strcmp(sid->text, kAdministratorsSid) == 0;
  if (WellKnownSidType == WinCreatorOwnerRightsSid) return std::strcmp(sid->text, "S-1-3-4") == 0;
  return FALSE;
}

BOOL EqualSid(PSID pSid1, PSID pSid2) {
  const StandInSid* a = AsSid(pSid1);
  const StandInSid* b = AsSid(pSid2);
  if (a == nullptr || b == nullptr) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return std::strcmp(a->text, b->text) == 0 ? TRUE : FALSE;
}

BOOL CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, LPBOOL IsMember) {
  if (IsMember == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (TokenHandle != nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const StandInSid* sid = AsSid(SidToCheck);
  if (sid == nullptr) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  const std::string text = sid->text;
  const bool system = IsProcessLocalSystem();
  bool member = false;
  if (text == kSystemSid) {
    member = system;
  } else if (text == kAdministratorsSid) {
    member = system || IsProcessMarkedElevated();
  } else {
    member = text == "S-1-1-0" || text == "S-1-5-11" || text == "S-1-5-32-545";
  }
  *IsMember = member ? TRUE : FALSE;
  return TRUE;
}
