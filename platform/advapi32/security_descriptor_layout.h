// The stand-in's own descriptor layout, shared by the SDDL parser, the descriptor queries and
// SetNamedSecurityInfoW. One plain block from LocalAlloc, so that LocalFree frees it; the tags
// let a pointer that did not come from here be refused.
#pragma once

#include <cstdint>
#include <string>

#include "platform/advapi32/securitybaseapi.h"

namespace brindle::platform {

constexpr std::uint32_t kSidTag = 0x53494431;  // "SID1"
constexpr std::uint32_t kAclTag = 0x41434C31;  // "ACL1"
constexpr std::uint32_t kDescriptorTag = 0x53444331;
constexpr std::size_t kMaxSidText = 68;  // "S-1-5-21-" and four 10-digit sub-authorities fit.
constexpr std::size_t kMaxAces = 32;

// A SID in its string form ("S-1-5-32-544").
struct StandInSid {
  std::uint32_t tag;
  char text[kMaxSidText];
};

constexpr BYTE kAceAllow = 0;
constexpr BYTE kAceDeny = 1;
constexpr BYTE kAceObjectInherit = 0x01;
constexpr BYTE kAceContainerInherit = 0x02;
constexpr BYTE kAceNoPropagate = 0x04;
constexpr BYTE kAceInheritOnly = 0x08;
constexpr BYTE kAceInherited = 0x10;

struct StandInAce {
  BYTE type;
  BYTE flags;
  DWORD mask;
  StandInSid trustee;
};

}  // namespace brindle::platform

struct ACL {
  std::uint32_t tag;
  std::uint32_t count;
  brindle::platform::StandInAce aces[brindle::platform::kMaxAces];
};

namespace brindle::platform {

struct StandInSecurityDescriptor {
  std::uint32_t tag;
  bool hasOwner, hasGroup, hasDacl, daclProtected;
  StandInSid owner, group;
  ACL dacl;
};

constexpr const char* kSystemSid = "S-1-5-18";
constexpr const char* kAdministratorsSid = "S-1-5-32-544";
// The one interactive user of the machine model: the token user of every process that does not
// run as LocalSystem.
constexpr const char* kConsoleUserSid = "S-1-5-21-1000-1000-1000-1001";

const StandInSid* AsSid(const void* sid);
const ACL* AsAcl(const ACL* acl);
const StandInSecurityDescriptor* AsDescriptor(const void* descriptor);

// SDDL text of an owner and a DACL, with the aliases of well-known SIDs.
std::string SddlFromParts(const StandInSid* owner, const ACL* dacl, bool daclProtected);

}  // namespace brindle::platform
