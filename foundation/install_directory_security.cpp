#include "foundation/install_directory_security.h"

#include <string>

#include "foundation/process_utilities.h"
#include "foundation/text.h"
#include "foundation/scoped_handle.h"
#include "platform/windows.h"

namespace brindle {
namespace {

bool Fail(std::u16string* error, std::u16string_view sentence, DWORD code) {
  if (error) *error = std::u16string(sentence) + Utf8ToWide(std::to_string(code)) + u").";
  return false;
}

}  // namespace

bool SecureInstallDirectory(std::u16string_view folder, std::u16string* error) {
  EnablePrivilege(SE_TAKE_OWNERSHIP_NAME);
  EnablePrivilege(SE_RESTORE_NAME);
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kInstallDirectorySddl, SDDL_REVISION_1, &raw, nullptr)) {
    return Fail(error, u"Could not build security descriptor for install directory (err ", GetLastError());
  }
  const ScopedLocalMemory descriptor(raw);
  constexpr std::u16string_view kSecureFailed = u"Could not secure install directory permissions (err ";
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  if (!GetSecurityDescriptorOwner(raw, &owner, &defaulted)) return Fail(error, kSecureFailed, GetLastError());
  if (!GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted)) return Fail(error, kSecureFailed, GetLastError());
  if (owner == nullptr || !present || dacl == nullptr) return Fail(error, kSecureFailed, ERROR_INVALID_SECURITY_DESCR);
  std::u16string path(folder);
  const DWORD result = SetNamedSecurityInfoW(
      path.data(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner, nullptr,
      dacl, nullptr);
  if (result != ERROR_SUCCESS) return Fail(error, kSecureFailed, result);
  return true;
}

}  // namespace brindle
