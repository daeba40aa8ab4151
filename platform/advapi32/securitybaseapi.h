// Tokens, privileges and security descriptors (securitybaseapi.h, processthreadsapi.h,
// winbase.h; advapi32): OpenProcessToken, GetTokenInformation, LookupPrivilegeValueW,
// AdjustTokenPrivileges, GetSecurityDescriptorOwner, GetSecurityDescriptorDacl, DuplicateTokenEx,
// SetTokenInformation.
//
// Elevation is a mark of the process in the machine model, not the Linux user (tests and CI run
// as root): a process is elevated when its environment holds BRINDLE_ELEVATED=1. The elevated
// start ("runas", the service's children) sets it for the child, and a child started with
// CreateProcessW inherits it, as a Windows child inherits its parent's token. An elevated token
// holds the administrators' privileges (taking ownership, restore, backup...), all disabled until
// AdjustTokenPrivileges enables them; the enabled set belongs to the process, as the primary
// token's does. Another process's token (through a handle from OpenProcess) carries that
// process's marks and can only be queried. The token user is LocalSystem (S-1-5-18) for a
// LocalSystem process and the machine model's console user otherwise.
#pragma once

#include "platform/base/win_types.h"

using PSID = void*;
using PSECURITY_DESCRIPTOR = void*;
struct ACL;  // Opaque: made by ConvertStringSecurityDescriptorToSecurityDescriptorW.
using PACL = ACL*;

constexpr DWORD TOKEN_DUPLICATE = 0x0002;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ADJUST_SESSIONID = 0x0100;
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;

enum TOKEN_INFORMATION_CLASS {
  TokenUser = 1,
  TokenImpersonationLevel = 9,
  TokenSessionId = 12,
  TokenLinkedToken = 19,
  TokenElevation = 20
};
// The other half of an elevated administrator's split token: the same user, unelevated.
struct TOKEN_LINKED_TOKEN {
  HANDLE LinkedToken;
};
enum SECURITY_IMPERSONATION_LEVEL { SecurityAnonymous, SecurityIdentification, SecurityImpersonation, SecurityDelegation };
enum TOKEN_TYPE { TokenPrimary = 1, TokenImpersonation };
struct TOKEN_ELEVATION {
  DWORD TokenIsElevated;
};
struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};
using PTOKEN_USER = TOKEN_USER*;

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
using PLUID = LUID*;
struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
};
struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];  // PrivilegeCount entries, as in Windows.
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
constexpr DWORD SE_PRIVILEGE_REMOVED = 0x00000004;

inline constexpr const WCHAR* SE_TAKE_OWNERSHIP_NAME = u"SeTakeOwnershipPrivilege";
inline constexpr const WCHAR* SE_RESTORE_NAME = u"SeRestorePrivilege";
inline constexpr const WCHAR* SE_BACKUP_NAME = u"SeBackupPrivilege";
inline constexpr const WCHAR* SE_SHUTDOWN_NAME = u"SeShutdownPrivilege";
inline constexpr const WCHAR* SE_DEBUG_NAME = u"SeDebugPrivilege";

// ProcessHandle: GetCurrentProcess(), or a process handle with PROCESS_QUERY_LIMITED_INFORMATION
// or PROCESS_QUERY_INFORMATION, whose token opens for TOKEN_QUERY only (else
// ERROR_ACCESS_DENIED). Close with CloseHandle.
BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
// TokenUser, TokenSessionId, TokenElevation and TokenLinkedToken (ERROR_INVALID_PARAMETER for
// other classes); needs TOKEN_QUERY. TokenLinkedToken gives an elevated token's unelevated twin
// (a primary token with every right, for CreateProcessAsUserW, closed by the caller);
// ERROR_NO_SUCH_LOGON_SESSION for a token that is not elevated or belongs to LocalSystem. A
// short buffer fails with ERROR_INSUFFICIENT_BUFFER and the size needed in ReturnLength.
BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                         LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength);
// TokenImpersonationLevel (a SECURITY_IMPERSONATION_LEVEL) is answered by thread tokens only.
//
// The token of a thread that impersonates (ThreadHandle: GetCurrentThread()): ERROR_NO_TOKEN
// when it does not, ERROR_CANT_OPEN_ANONYMOUS for an anonymous-level identity. OpenAsSelf
// changes nothing here.
BOOL OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle);
// lpSystemName must be null. ERROR_NO_SUCH_PRIVILEGE for an unknown name.
BOOL LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid);
// Needs TOKEN_ADJUST_PRIVILEGES. Succeeds with ERROR_NOT_ALL_ASSIGNED when the token lacks one
// of the privileges. PreviousState must be null.
BOOL AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                           DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength);

// The owner and DACL inside a descriptor; null pointers when it has none.
BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pOwner, LPBOOL lpbOwnerDefaulted);
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbDaclPresent, PACL* pDacl,
                               LPBOOL lpbDaclDefaulted);

// A new token of the same account and session (MAXIMUM_ALLOWED: the old token's rights and
// TOKEN_ADJUST_SESSIONID). The old token needs TOKEN_DUPLICATE.
BOOL DuplicateTokenEx(HANDLE hExistingToken, DWORD dwDesiredAccess, SECURITY_ATTRIBUTES* lpTokenAttributes,
                      SECURITY_IMPERSONATION_LEVEL ImpersonationLevel, TOKEN_TYPE TokenType, PHANDLE phNewToken);
// TokenSessionId only (a DWORD), which needs SeTcbPrivilege enabled (ERROR_PRIVILEGE_NOT_HELD).
BOOL SetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass, LPVOID TokenInformation,
                         DWORD TokenInformationLength);
