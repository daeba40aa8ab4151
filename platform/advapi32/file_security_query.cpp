// Reading a file's owner and DACL back, and walking an ACL's entries.
#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "platform/advapi32/aclapi.h"
#include "platform/advapi32/sddl.h"
#include "platform/advapi32/security_descriptor_layout.h"
#include "platform/advapi32/security_record.h"
#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

namespace brindle::platform {
namespace {

// An ACL entry is read through the Windows ACE layout: the header's two bytes and the mask at
// offset 4, the SID at offset 8.
static_assert(offsetof(StandInAce, mask) == offsetof(ACCESS_ALLOWED_ACE, Mask));
// Callers cast the pointer from GetAce to ACCESS_ALLOWED_ACE, so a shifted field must stop the
// build instead of yielding a wrong mask or SID.
static_assert(offsetof(StandInAce, trustee) == offsetof(ACCESS_ALLOWED_ACE, SidStart));

// The SDDL of what the Linux owner and mode bits say.
std::string SddlFromMode(const struct stat& status) {
  const std::string owner = status.st_uid == 0 ? "BA" : kConsoleUserSid;
  // Write outranks the rest and is reported as full access, even without read. Read alone becomes
  // read and execute, and execute alone gives no entry.
  auto rights = [](mode_t bits) -> std::string {
    if ((bits & 2) != 0) return "FA";
    if ((bits & 4) != 0) return "0x1200a9";
    return "";
  };
  // The P marks the list as protected, so it takes no entries from a parent folder. Mode 0 leaves
  // "D:P" with no entries, which grants nobody access.
  std::string sddl = "O:" + owner + "D:P";
  const std::string ownerRights = rights((status.st_mode >> 6) & 7);
  if (!ownerRights.empty()) sddl += "(A;;" + ownerRights + ";;;" + owner + ")";
  // Group and others share one entry, so their bits are joined: 0640 gives 4 | 0 = 4 and Users may
  // read. A root file with 0755 comes out as "O:BAD:P(A;;FA;;;BA)(A;;0x1200a9;;;BU)".
  const std::string otherRights = rights(((status.st_mode >> 3) | status.st_mode) & 7);
  if (!otherRights.empty()) sddl += "(A;;" + otherRights + ";;;BU)";
  return sddl;
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

DWORD GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                            PSID* ppsidOwner, PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl,
                            PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
  // The descriptor pointer is required because the owner and DACL results point into that block,
  // and the caller needs it to free them.
  if (pObjectName == nullptr || ObjectType != SE_FILE_OBJECT || ppSecurityDescriptor == nullptr ||
      ppsidGroup != nullptr || ppSacl != nullptr ||
      (SecurityInfo & ~(OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION)) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  const auto path = LinuxPathFromWindows(pObjectName);
  if (!path) return ERROR_PATH_NOT_FOUND;
  struct stat status {};
  if (stat(path->c_str(), &status) != 0) return ERROR_FILE_NOT_FOUND;
  // A recorded descriptor takes precedence over the mode bits, which cannot express all of it.
  const std::string sddl = ReadSecurityRecord(*path).value_or(SddlFromMode(status));
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Recorded and derived text go through the same parser, which allocates the descriptor handed to
  // the caller.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Utf8ToUtf16(sddl).c_str(), SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return ERROR_INVALID_SECURITY_DESCR;
  }
  auto* parsed = static_cast<StandInSecurityDescriptor*>(descriptor);
  // These are views into the descriptor, valid until it is freed and not to be freed themselves.
  // Null tells the caller that the part is absent.
  if (ppsidOwner != nullptr) *ppsidOwner = parsed->hasOwner ? &parsed->owner : nullptr;
  if (ppDacl != nullptr) *ppDacl = parsed->hasDacl ? &parsed->dacl : nullptr;
  *ppSecurityDescriptor = descriptor;
  return ERROR_SUCCESS;
}

BOOL GetAclInformation(PACL pAcl, LPVOID pAclInformation, DWORD nAclInformationLength,
                       ACL_INFORMATION_CLASS dwAclInformationClass) {
  const ACL* acl = AsAcl(pAcl);
  if (acl == nullptr || pAclInformation == nullptr || dwAclInformationClass != AclSizeInformation ||
      nAclInformationLength < sizeof(ACL_SIZE_INFORMATION)) {
    // A bad ACL is reported first, even if other arguments are wrong as well.
    SetLastError(acl == nullptr ? ERROR_INVALID_ACL : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* info = static_cast<ACL_SIZE_INFORMATION*>(pAclInformation);
  info->AceCount = acl->count;
  // The ACL is a fixed-size structure, so this figure is the same for any AceCount, and no space
  // is ever reported as free.
  info->AclBytesInUse = static_cast<DWORD>(sizeof(ACL));
  info->AclBytesFree = 0;
  return TRUE;
}

// Indexes start at 0, so a list of 3 accepts 0 to 2. The result points into the caller's own ACL,
// not at a copy: it lasts only as long as that ACL, and writing through it changes the list.
BOOL GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce) {
  const ACL* acl = AsAcl(pAcl);
  if (acl == nullptr || pAce == nullptr || dwAceIndex >= acl->count) {
    SetLastError(acl == nullptr ? ERROR_INVALID_ACL : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pAce = &pAcl->aces[dwAceIndex];
  return TRUE;
}
