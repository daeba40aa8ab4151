// Security of named objects (aclapi.h; advapi32): SetNamedSecurityInfoW, GetNamedSecurityInfoW,
// GetSecurityInfo; and reading ACLs (securitybaseapi.h): GetAclInformation, GetAce.
//
// For files only (SE_FILE_OBJECT). The owner and DACL become Linux ownership and mode bits: SYSTEM
// and Administrators stand for root; the owner's bits come from the ACEs of the owner (SYSTEM,
// Administrators, OWNER RIGHTS), the group's and others' bits from those of Users, Authenticated
// Users, Everyone and Interactive (read, write and execute rights; deny ACEs take bits away).
// The descriptor set last is also recorded in the machine model as SDDL (security_record.h).
// Setting the owner to Administrators needs an elevated process, to any other account
// SeRestorePrivilege enabled, else ERROR_INVALID_OWNER. The owner changes on Linux only when the
// process runs as root.
#pragma once

#include "platform/advapi32/securitybaseapi.h"

enum SE_OBJECT_TYPE { SE_UNKNOWN_OBJECT_TYPE = 0, SE_FILE_OBJECT = 1, SE_KERNEL_OBJECT = 6 };
using SECURITY_INFORMATION = DWORD;
constexpr SECURITY_INFORMATION OWNER_SECURITY_INFORMATION = 0x00000001;
constexpr SECURITY_INFORMATION GROUP_SECURITY_INFORMATION = 0x00000002;
constexpr SECURITY_INFORMATION DACL_SECURITY_INFORMATION = 0x00000004;
constexpr SECURITY_INFORMATION PROTECTED_DACL_SECURITY_INFORMATION = 0x80000000;
constexpr SECURITY_INFORMATION UNPROTECTED_DACL_SECURITY_INFORMATION = 0x20000000;

// Returns ERROR_SUCCESS or the error code (not through GetLastError).
DWORD SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                            PSID psidOwner, PSID psidGroup, PACL pDacl, PACL pSacl);

// The owner of an event or mutex (SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION only): LocalSystem
// for an object a LocalSystem process created, Administrators for an elevated creator, else the
// console user. *ppsidOwner points into *ppSecurityDescriptor, freed with LocalFree. Returns
// ERROR_SUCCESS or the error code.
DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner,
                      PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl, PSECURITY_DESCRIPTOR* ppSecurityDescriptor);

// A file's owner and DACL (SE_FILE_OBJECT; OWNER_SECURITY_INFORMATION and/or
// DACL_SECURITY_INFORMATION): the descriptor last set on it, or else one read from its Linux
// owner and mode (root: Administrators; the owner's bits for the owner, the group's and others'
// for Users). The pointers point into *ppSecurityDescriptor, freed with LocalFree. Returns
// ERROR_SUCCESS or the error code (ERROR_FILE_NOT_FOUND for a missing file).
DWORD GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                            PSID* ppsidOwner, PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl,
                            PSECURITY_DESCRIPTOR* ppSecurityDescriptor);

enum ACL_INFORMATION_CLASS { AclRevisionInformation = 1, AclSizeInformation = 2 };
struct ACL_SIZE_INFORMATION {
  DWORD AceCount;
  DWORD AclBytesInUse;
  DWORD AclBytesFree;
};
constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;
constexpr BYTE ACCESS_DENIED_ACE_TYPE = 1;
constexpr BYTE INHERIT_ONLY_ACE = 0x08;
struct ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
};
// The ACE's SID begins at SidStart.
struct ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  DWORD Mask;
  DWORD SidStart;
};
BOOL GetAclInformation(PACL pAcl, LPVOID pAclInformation, DWORD nAclInformationLength,
                       ACL_INFORMATION_CLASS dwAclInformationClass);
BOOL GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce);
