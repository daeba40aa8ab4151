#include "app/service/install_location.h"

#include "platform/windows.h"

namespace brindle {
namespace {

// Rights that let a trustee change the file or what the folder holds, or its security.
constexpr DWORD kChangingRights = 0x0002 /* FILE_WRITE_DATA, FILE_ADD_FILE */ |
                                  0x0004 /* FILE_APPEND_DATA, FILE_ADD_SUBDIRECTORY */ |
                                  0x0040 /* FILE_DELETE_CHILD */ | 0x00010000 /* DELETE */ |
                                  0x00040000 /* WRITE_DAC */ | 0x00080000 /* WRITE_OWNER */ |
                                  0x10000000 /* GENERIC_ALL */ | 0x40000000 /* GENERIC_WRITE */;

bool IsTrustedSid(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

}  // namespace

bool IsWritableByOthers(const std::u16string& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  // A null DACL grants everyone everything; an owner may always rewrite the DACL.
  bool writable = dacl == nullptr || owner == nullptr || !IsTrustedSid(owner);
  ACL_SIZE_INFORMATION size{};
  if (!writable && GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) {
    for (DWORD i = 0; i < size.AceCount && !writable; ++i) {
      LPVOID entry = nullptr;
      if (!GetAce(dacl, i, &entry)) {
        writable = true;
        break;
      }
      const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (ace->Header.AceFlags & INHERIT_ONLY_ACE) != 0) continue;
      if ((ace->Mask & kChangingRights) != 0 && !IsTrustedSid(const_cast<DWORD*>(&ace->SidStart))) writable = true;
    }
  }
  LocalFree(descriptor);
  return writable;
}

}  // namespace brindle
