/*
 * An existing folder is kept only if it is a real directory whose access list passes IsOwnerOnly;
 * anything else under the name is deleted and made anew, then put to the same test. A path is
 * returned only after that test has passed.
 */
#include "setup/update/private_work_folder.h"

#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/path_identity.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// Full access for the owner alone, inherited by everything made inside.
constexpr char16_t kOwnerOnlySddl[] = u"D:P(A;OICI;FA;;;OW)";

// Only the owner (or OWNER RIGHTS), SYSTEM and Administrators are let in.
bool IsOwnerOnly(const std::u16string& folder) {
  // The owner and the list point into the descriptor, so it alone is freed, and only after the
  // last comparison.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool ownerOnly = dacl != nullptr;  // No DACL at all grants everyone everything.
  ACL_SIZE_INFORMATION size{};
  if (ownerOnly && !GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) ownerOnly = false;
  // A list without entries passes, as it grants nobody anything.
  for (DWORD i = 0; ownerOnly && i < size.AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) {
      ownerOnly = false;
      break;
    }
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    // The SID is stored inside the entry from SidStart on, so the address of that field is the
    // SID.
    PSID trustee = const_cast<DWORD*>(&allowed->SidStart);
    const bool trusted = (owner != nullptr && EqualSid(trustee, owner)) ||
                         IsWellKnownSid(trustee, WinCreatorOwnerRightsSid) ||
                         IsWellKnownSid(trustee, WinLocalSystemSid) ||
                         IsWellKnownSid(trustee, WinBuiltinAdministratorsSid);
    if (!trusted) ownerOnly = false;
  }
  LocalFree(descriptor);
  return ownerOnly;
}

bool CreateOwnerOnlyFolder(const std::u16string& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kOwnerOnlySddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  // Giving the descriptor at creation leaves no moment in which the folder exists with the rights
  // inherited from its parent.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // Fails when the name is already taken, so a folder another process made after the deletion is
  // not adopted.
  const bool created = CreateDirectoryW(folder.c_str(), &attributes) != FALSE;
  LocalFree(descriptor);
  return created;
}

}  // namespace

std::u16string PreparePrivateWorkFolder(std::u16string_view name, std::string& error) {
  const std::u16string temp = GetTempDirectory();
  const std::u16string folder = temp.empty() ? std::u16string() : JoinPath(temp, name);
  if (!folder.empty()) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    const bool usable = exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && IsOwnerOnly(folder);
    if (usable) return folder;
    // A missing folder skips the deletion, and a failed deletion stops the creation. The list is
    // read back because a volume without access lists can create the folder and ignore the
    // descriptor.
    if ((!exists || DeleteTree(folder)) && CreateOwnerOnlyFolder(folder) && IsOwnerOnly(folder)) return folder;
  }
  error = "Could not create update working folder";
  return {};
}

std::u16string GetUpdateTempDirectory(std::string& error) { return PreparePrivateWorkFolder(u"BrindleUpdate", error); }

}  // namespace brindle
