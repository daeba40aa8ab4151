/*
 * Translates Windows owners and access lists into Linux ownership and mode bits, and keeps the
 * descriptor as SDDL text beside them because nine mode bits cannot hold it all.
 * SetNamedSecurityInfoW validates its arguments, changes the existing file, then merges the new
 * parts into the earlier record. PrepareCreationSecurity applies the same owner check and the same
 * conversion to an object that does not exist yet, but only hands back the mode and text for its
 * caller to use. Both get their bits from ModeFromDacl, which sorts each entry's trustee into
 * owner, everyone or neither.
 */
#include "platform/advapi32/aclapi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/advapi32/creation_security.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/security_descriptor_layout.h"
#include "platform/advapi32/security_record.h"
#include "platform/base/path_mapping.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/file_system_linux.h"
#include "platform/kernel32/fileapi.h"

namespace brindle::platform {
namespace {

constexpr DWORD kRestorePrivilege = 18;

bool SidIs(const StandInSid& sid, const char* text) { return std::strcmp(sid.text, text) == 0; }

bool StandsForRoot(const StandInSid& sid) { return SidIs(sid, kSystemSid) || SidIs(sid, kAdministratorsSid); }

// The rwx bits one ACE's rights give.
mode_t BitsOfMask(DWORD mask) {
  mode_t bits = 0;
  // For example, mask 0x1200a9 contains FILE_READ_DATA and FILE_EXECUTE but no write right, so it
  // gives 4 | 1 = 5.
  if (mask & (GENERIC_ALL | GENERIC_READ | FILE_READ_DATA)) bits |= 4;
  // Linux has no separate append bit, so a right to append alone also gives full write.
  if (mask & (GENERIC_ALL | GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA)) bits |= 2;
  if (mask & (GENERIC_ALL | GENERIC_EXECUTE | FILE_EXECUTE)) bits |= 1;
  return bits;
}

// S-1-3-4 is OWNER RIGHTS. The owner may be null, and then an entry naming a particular account
// does not match here.
bool IsOwnerTrustee(const StandInSid& trustee, const StandInSid* owner) {
  return StandsForRoot(trustee) || SidIs(trustee, "S-1-3-4") || (owner && SidIs(trustee, owner->text));
}

bool IsEveryoneTrustee(const StandInSid& trustee) {
  return SidIs(trustee, "S-1-5-32-545") || SidIs(trustee, "S-1-5-11") || SidIs(trustee, "S-1-1-0") ||
         SidIs(trustee, "S-1-5-4");
}

// Allowed and denied bits are gathered separately and subtracted at the end, so a deny wins
// wherever it stands in the list. Entries for other trustees have no effect, and an empty list
// gives mode 0. Full control for Administrators plus read and execute for Users gives owner 7 and
// others 5, so 0755; adding a deny of write for Everyone makes it 0555.
mode_t ModeFromDacl(const ACL& dacl, const StandInSid* owner) {
  mode_t allowOwner = 0, allowOthers = 0, denyOwner = 0, denyOthers = 0;
  for (std::uint32_t i = 0; i < dacl.count; ++i) {
    const StandInAce& ace = dacl.aces[i];
    if (ace.flags & kAceInheritOnly) continue;  // Applies to children only.
    const mode_t bits = BitsOfMask(ace.mask);
    const bool forOwner = IsOwnerTrustee(ace.trustee, owner), forOthers = IsEveryoneTrustee(ace.trustee);
    if (ace.type == kAceAllow) {
      if (forOwner || forOthers) allowOwner |= bits;  // The owner is one of the users too.
      if (forOthers) allowOthers |= bits;
    } else {
      if (forOwner || forOthers) denyOwner |= bits;
      if (forOthers) denyOthers |= bits;
    }
  }
  const mode_t ownerBits = allowOwner & ~denyOwner, otherBits = allowOthers & ~denyOthers;
  return (ownerBits << 6) | (otherBits << 3) | otherBits;
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

DWORD SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                            PSID psidOwner, PSID psidGroup, PACL pDacl, PACL pSacl) {
  if (pObjectName == nullptr || ObjectType != SE_FILE_OBJECT || pSacl != nullptr ||
      (SecurityInfo & ~(OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                        PROTECTED_DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION)) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  const auto path = LinuxPathFromWindows(pObjectName);
  if (!path) return ERROR_PATH_NOT_FOUND;
  struct stat status {};
  if (stat(path->c_str(), &status) != 0) return ErrorFromFileErrno(errno, *path);

  // The owner stays null unless its flag is set, so a psidOwner passed without the flag is ignored
  // here and in the steps below.
  const StandInSid* owner = nullptr;
  if (SecurityInfo & OWNER_SECURITY_INFORMATION) {
    owner = AsSid(psidOwner);
    if (owner == nullptr) return ERROR_INVALID_SID;
    const bool allowed = SidIs(*owner, kAdministratorsSid) ? IsProcessMarkedElevated()
                                                            : IsPrivilegeEnabled(kRestorePrivilege);
    // Every argument check ends before the first chown or chmod, so a refused call leaves the file
    // as it was.
    if (!allowed) return ERROR_INVALID_OWNER;
  }
  if ((SecurityInfo & GROUP_SECURITY_INFORMATION) && AsSid(psidGroup) == nullptr) return ERROR_INVALID_SID;
  const ACL* dacl = nullptr;
  if (SecurityInfo & DACL_SECURITY_INFORMATION) {
    dacl = AsAcl(pDacl);
    // A null pDacl with the flag set is valid and means full access; only a non-null pointer that
    // is no ACL is an error.
    if (pDacl != nullptr && dacl == nullptr) return ERROR_INVALID_ACL;
  }

  // Only an owner standing for root is carried over to Linux, and the -1 leaves the group alone.
  // Any other owner lives in the record only.
  if (owner && StandsForRoot(*owner) && geteuid() == 0 && status.st_uid != 0 && chown(path->c_str(), 0, -1) != 0) {
    return ErrorFromFileErrno(errno, *path);
  }
  if (SecurityInfo & DACL_SECURITY_INFORMATION) {
    // A null DACL grants everyone everything.
    const mode_t bits = dacl ? ModeFromDacl(*dacl, owner) : 0777;
    if (chmod(path->c_str(), bits) != 0) return ErrorFromFileErrno(errno, *path);
  }

  // Keep what this call did not set from the record before it.
  const auto previous = ReadSecurityRecord(*path);
  std::string sddl = SddlFromParts(owner, dacl, (SecurityInfo & PROTECTED_DACL_SECURITY_INFORMATION) != 0);
  // Writing the null DACL out explicitly keeps it distinct from a descriptor that has no DACL
  // part.
  if ((SecurityInfo & DACL_SECURITY_INFORMATION) && dacl == nullptr) sddl += "D:NO_ACCESS_CONTROL";
  if (previous) {
    // Take an earlier record "O:BAD:P(A;;FA;;;BA)", where "D:" is found at index 4. A call that
    // sets only the DACL puts the old "O:BA" in front of the new text; one that sets only the
    // owner appends the old text from "D:" on. Without a "D:" the first substr takes the whole
    // record, which is then just the owner part.
    const std::size_t daclStart = previous->find("D:");
    if (!owner && previous->rfind("O:", 0) == 0) sddl = previous->substr(0, daclStart) + sddl;
    if (!(SecurityInfo & DACL_SECURITY_INFORMATION) && daclStart != std::string::npos) sddl += previous->substr(daclStart);
  }
  // The record is written last, so a failed chown or chmod leaves the earlier one in place.
  if (!StoreSecurityRecord(*path, sddl)) return ERROR_GEN_FAILURE;
  return ERROR_SUCCESS;
}

namespace brindle::platform {

// Nothing is created or changed here, and *security is filled in only when ERROR_SUCCESS is
// returned.
DWORD PrepareCreationSecurity(const void* descriptor, CreationSecurity* security) {
  const StandInSecurityDescriptor* parsed = AsDescriptor(descriptor);
  if (parsed == nullptr) return ERROR_INVALID_SECURITY_DESCR;
  const StandInSid* owner = parsed->hasOwner ? &parsed->owner : nullptr;
  if (owner != nullptr) {
    const bool allowed = SidIs(*owner, kAdministratorsSid) ? IsProcessMarkedElevated()
                                                            : IsPrivilegeEnabled(kRestorePrivilege);
    if (!allowed) return ERROR_INVALID_OWNER;
  }
  const ACL* dacl = parsed->hasDacl ? &parsed->dacl : nullptr;
  // Without a DACL the folder takes the default one, as mkdir's default mode does.
  security->mode = dacl ? ModeFromDacl(*dacl, owner) : 0777;
  security->sddl = SddlFromParts(owner, dacl, parsed->daclProtected);
  return ERROR_SUCCESS;
}

}  // namespace brindle::platform
