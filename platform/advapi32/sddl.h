// Security descriptor strings (sddl.h; advapi32): ConvertStringSecurityDescriptorToSecurityDescriptorW.
//
// Understood: "O:", "G:" and "D:" with the flag "P"; ACEs "(A;...)" and "(D;...)" with the flags
// OI, CI, NP, IO and ID, rights as FA, FR, FW, FX, GA, GR, GW, GX or a number ("0x1200a9"), and
// trustees as the aliases SY, BA, BU, AU, WD, LS, NS, CO, OW, IU or a literal "S-1-..." SID.
// Anything else fails with ERROR_INVALID_PARAMETER.
#pragma once

#include "platform/advapi32/securitybaseapi.h"

constexpr DWORD SDDL_REVISION_1 = 1;

// The descriptor is freed with LocalFree. A revision other than 1 is ERROR_UNKNOWN_REVISION.
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor, DWORD StringSDRevision,
                                                          PSECURITY_DESCRIPTOR* SecurityDescriptor,
                                                          PULONG SecurityDescriptorSize);
// The SID as text ("S-1-5-18"), freed with LocalFree; ERROR_INVALID_SID for anything not a SID.
BOOL ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid);
