// Well-known SIDs and membership tests (securitybaseapi.h; advapi32): AllocateAndInitializeSid,
// FreeSid, IsWellKnownSid, EqualSid, CheckTokenMembership.
//
// Membership follows the process's marks in the machine model: LocalSystem (S-1-5-18, see
// local_system_account.h) is a member of Administrators too; an elevated process
// (BRINDLE_ELEVATED) of Administrators (S-1-5-32-544); every process of Users, Authenticated
// Users and Everyone. Only the calling process's own token (TokenHandle null) is answered.
#pragma once

#include "platform/advapi32/securitybaseapi.h"

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;

#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
constexpr DWORD SECURITY_WORLD_RID = 0;
constexpr DWORD SECURITY_AUTHENTICATED_USER_RID = 11;
constexpr DWORD SECURITY_LOCAL_SYSTEM_RID = 18;
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;

// nSubAuthorityCount 1 to 8; the SID is freed with FreeSid.
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                              DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2, DWORD nSubAuthority3,
                              DWORD nSubAuthority4, DWORD nSubAuthority5, DWORD nSubAuthority6, DWORD nSubAuthority7,
                              PSID* pSid);
PVOID FreeSid(PSID pSid);

enum WELL_KNOWN_SID_TYPE { WinLocalSystemSid = 22, WinBuiltinAdministratorsSid = 26, WinCreatorOwnerRightsSid = 71 };
// FALSE for a SID not made by the stand-ins, and for every other type.
BOOL IsWellKnownSid(PSID pSid, WELL_KNOWN_SID_TYPE WellKnownSidType);
// FALSE (ERROR_INVALID_SID) when either SID was not made by the stand-ins.
BOOL EqualSid(PSID pSid1, PSID pSid2);
// A TokenHandle other than null fails with ERROR_INVALID_HANDLE; a SID not made here with
// ERROR_INVALID_SID.
BOOL CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, LPBOOL IsMember);
